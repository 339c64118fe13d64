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
// once; a second goes line by line and copies each content line when it is appended. The
// statement built so far is never read again until it is handed over.
#include "updater/ScriptText.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// The first CR or LF at or after `from`, or `end`; sixteen bytes at a time where SSE2 is
// there (always on x86-64), byte by byte elsewhere.
const char* FindLineEnd(const char* from, const char* end) noexcept
{
    const char* p = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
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

Extent Measure(const char* begin, const char* end) noexcept
{
    if (begin == end || *begin == '\0') return Extent{begin, 0};
    std::size_t count = IsStatementEndAt(begin, begin, end);
    const char* p = begin + 1;  // from here on every position has a byte before it
#if defined(__SSE2__)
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
#endif
    for (; p < end && *p != '\0'; ++p) count += IsStatementEndAt(begin, p, end);
    return Extent{p, count};
}

// Above this size a finished statement is handed over as it was built instead of being
// copied, so that a huge statement is not held twice.
constexpr std::size_t kCopyLimit = 64 * 1024;

}  // namespace

std::vector<std::string> CutScript(std::string_view bytes)
{
    const Extent extent = Measure(bytes.data(), bytes.data() + bytes.size());
    const char* const end = extent.end;

    std::vector<std::string> statements;
    statements.reserve(extent.statementEnds);

    std::string building;
    for (const char* line = bytes.data(); line < end;) {
        const char* const lineEnd = FindLineEnd(line, end);
        if (StartsWith(line, lineEnd, '/')) {
            if (building.size() > kCopyLimit) {
                statements.push_back(std::move(building));
                building = std::string();
            } else {
                statements.emplace_back(building);  // exact size; the builder keeps its buffer
                building.clear();
            }
        } else if (!StartsWith(line, lineEnd, '*')) {
            building += ' ';
            building.append(line, static_cast<std::size_t>(lineEnd - line));
        }
        line = NextLine(lineEnd, end);
    }
    return statements;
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
