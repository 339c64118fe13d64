// Cutting a script into statements.
//
// States, and what moves between them:
//   line start  the first two bytes of a line decide, exactly as they stand:
//               "//" -> skip; the statement being built moves to the list (also when
//                       empty) and the builder starts empty;
//               "/*" -> skip; the builder is unchanged;
//               else -> content; one blank goes into the builder.
//   content     the line's bytes go into the builder, unchanged.
//   skip        the rest of the line is ignored.
//   From content and skip a line end leads back to line start: CR LF, a lone CR or a lone
//   LF (LF CR is two line ends). A line end that is the text's last byte opens no further
//   line. The text ends at its last byte or at its first zero byte, whichever comes first;
//   whatever the builder then holds is dropped.
//
// Linear: one pass finds the text's end and counts the statement ends, to size the result
// once. Then, for each statement, one walk over its lines finds the line that ends it and
// the statement's length, and a second copies its content lines into a string of exactly
// that length; the lines after the last statement end are walked once and never copied. So
// no statement is built twice or grown, and the statements together hold no more characters
// than the text itself.
//
// Line ends, statement ends and the zero byte are looked for sixteen bytes at a time with
// SSE2 where the processor has it, byte by byte elsewhere; the i686 build asks the processor
// at run time, so that it still runs on one without SSE2.
#include "updater/ScriptText.h"

#include "updater/ScriptTextPaths.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#define UPDATER_SSE2_PATH 1
#include <cpuid.h>
#include <emmintrin.h>
#if defined(__SSE2__)
#define UPDATER_SSE2  // the whole build may use SSE2
#else
#define UPDATER_SSE2 __attribute__((target("sse2")))
#endif
#endif

namespace updater {

namespace {

constexpr char ToUpperAscii(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool IsTrimmed(char c) noexcept { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimStart(std::string_view text) noexcept
{
    std::size_t begin = 0;
    while (begin < text.size() && IsTrimmed(text[begin])) ++begin;
    return text.substr(begin);
}

// `text` starts with `keyword` (upper case), letter case of a to z aside.
bool StartsWithUpper(std::string_view text, std::string_view keyword) noexcept
{
    if (text.size() < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (ToUpperAscii(text[i]) != keyword[i]) return false;
    return true;
}

// The start of the line after the one that ends at `lineEnd` (a CR, an LF or `end`).
const char* NextLine(const char* lineEnd, const char* end) noexcept
{
    if (lineEnd == end) return end;
    return lineEnd + ((*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ? 2 : 1);
}

bool StartsWith(const char* line, const char* lineEnd, char second) noexcept
{
    return lineEnd - line >= 2 && line[0] == '/' && line[1] == second;
}

// What the cutting needs to know before it starts: where the text ends (its first zero
// byte, or its last byte) and how many statement-end lines ("//" at the start of the text
// or right after CR or LF) it holds, so that the result is sized once instead of grown.
struct Extent {
    const char* end;
    std::size_t statementEnds;
};

bool IsStatementEndAt(const char* begin, const char* p, const char* end) noexcept
{
    return p[0] == '/' && p + 1 < end && p[1] == '/' && (p == begin || p[-1] == '\n' || p[-1] == '\r');
}

// The scans of the cutting, byte by byte.
struct PlainScan {
    // The first CR or LF at or after `from`, or `end`.
    static const char* FindLineEnd(const char* from, const char* end) noexcept
    {
        const char* p = from;
        while (p < end && *p != '\r' && *p != '\n') ++p;
        return p;
    }

    // The extent of the text from `p` on, `count` statement ends having been found before
    // it; `p` is past `begin`, so every position has a byte before it.
    static Extent MeasureFrom(const char* begin, const char* p, const char* end, std::size_t count) noexcept
    {
        for (; p < end && *p != '\0'; ++p) count += IsStatementEndAt(begin, p, end);
        return Extent{p, count};
    }

    static Extent Measure(const char* begin, const char* end) noexcept
    {
        if (begin == end || *begin == '\0') return Extent{begin, 0};
        return MeasureFrom(begin, begin + 1, end, IsStatementEndAt(begin, begin, end));
    }
};

#if defined(UPDATER_SSE2_PATH)
// The same scans sixteen bytes at a time; the rest of the text, shorter than a block, byte
// by byte.
struct Sse2Scan {
    UPDATER_SSE2 static const char* FindLineEnd(const char* from, const char* end) noexcept
    {
        const char* p = from;
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; end - p >= 16; p += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
            if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
        }
        return PlainScan::FindLineEnd(p, end);
    }

    UPDATER_SSE2 static Extent Measure(const char* begin, const char* end) noexcept
    {
        if (begin == end || *begin == '\0') return Extent{begin, 0};
        std::size_t count = IsStatementEndAt(begin, begin, end);
        const char* p = begin + 1;  // from here on every position has a byte before it
        // Sixteen positions at a time, each compared with the bytes before and after it.
        const __m128i zero = _mm_setzero_si128();
        const __m128i slash = _mm_set1_epi8('/');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; end - p >= 17; p += 16) {
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(here, zero)) != 0) break;  // found below
            const __m128i lineStart = _mm_or_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(before, lf));
            const __m128i pair = _mm_and_si128(_mm_cmpeq_epi8(here, slash), _mm_cmpeq_epi8(after, slash));
            auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(lineStart, pair)));
            for (; hits != 0; hits &= hits - 1) ++count;
        }
        return PlainScan::MeasureFrom(begin, p, end, count);
    }
};
#endif

template <class Scan>
std::vector<std::string> Cut(std::string_view bytes)
{
    const Extent extent = Scan::Measure(bytes.data(), bytes.data() + bytes.size());
    const char* const end = extent.end;

    std::vector<std::string> statements;
    statements.reserve(extent.statementEnds);

    for (const char* first = bytes.data(); first < end;) {
        // The statement's lines up to its end line, and its length.
        std::size_t length = 0;
        const char* line = first;
        const char* lineEnd = Scan::FindLineEnd(line, end);
        while (!StartsWith(line, lineEnd, '/')) {
            if (!StartsWith(line, lineEnd, '*')) length += 1 + static_cast<std::size_t>(lineEnd - line);
            line = NextLine(lineEnd, end);
            if (line == end) return statements;  // no end follows: the text is dropped
            lineEnd = Scan::FindLineEnd(line, end);
        }

        std::string statement;
        statement.reserve(length);
        for (const char* content = first; content != line;) {
            const char* const contentEnd = Scan::FindLineEnd(content, end);
            if (!StartsWith(content, contentEnd, '*')) {
                statement += ' ';
                statement.append(content, static_cast<std::size_t>(contentEnd - content));
            }
            content = NextLine(contentEnd, end);
        }
        statements.push_back(std::move(statement));
        first = NextLine(lineEnd, end);
    }
    return statements;
}

}  // namespace

bool HasSse2Path() noexcept
{
#if !defined(UPDATER_SSE2_PATH)
    return false;
#elif defined(__SSE2__)
    return true;
#else
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
    }();
    return has;
#endif
}

std::vector<std::string> CutScript(std::string_view bytes, CutPath path)
{
#if defined(UPDATER_SSE2_PATH)
    if (path == CutPath::Sse2 && HasSse2Path()) return Cut<Sse2Scan>(bytes);
#else
    (void)path;
#endif
    return Cut<PlainScan>(bytes);
}

std::vector<std::string> CutScript(std::string_view bytes)
{
    return CutScript(bytes, HasSse2Path() ? CutPath::Sse2 : CutPath::Plain);
}

bool IsCopyTableDirective(std::string_view statement)
{
    // Trailing codes 0 to 32 cannot reach into the first 11 characters of a text that
    // starts with the keyword, so trimming the start is enough.
    return StartsWithUpper(TrimStart(statement), "--COPYTABLE");
}

bool HasDropWord(std::string_view statement)
{
    constexpr std::string_view word = "DROP ";
    if (statement.size() < word.size()) return false;
    for (std::size_t i = 0; i + word.size() <= statement.size(); ++i)
        if (StartsWithUpper(statement.substr(i), word)) return true;
    return false;
}

bool IsSelectStatement(std::string_view statement)
{
    return StartsWithUpper(TrimStart(statement), "SELECT");
}

}  // namespace updater
