/*
 * Checks the text that BuildConnectionText makes from a data source, a user name, a password, a
 * driver and attribute lines, and the quoting that QuoteConnectionValue gives a single value. Two
 * tables fix exact outputs for chosen inputs. A random test then goes the other way: Parse reads
 * the built text back, and its pairs must equal the inputs after AsReceived has taken off braces
 * that the input brought along. The last tests demand EODBCExpress for zero bytes and for keywords
 * that would break the text.
 */
#include "odbc/ConnectionText.h"

#include "odbc/Errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace std::string_view_literals;
using Attributes = std::vector<std::string>;

// The views point at string literals, which live as long as the program, so the table can hold
// them without copies; a row built from a temporary string would dangle.
struct TextCase {
    std::string_view dataSource, userName, password, driver;
    Attributes attributes;
    std::string_view expected;
    const char* why;
};

// Parts come in the order DSN, UID, PWD, DRIVER, attributes, and each ends with a semicolon, the
// last one included. The first four are left out when their value is empty, whereas an attribute
// line is written even with nothing behind its equals sign.
const TextCase kTextCases[] = {
    {"", "scott", "tiger", "PostgreSQL ANSI", {"ServerNode=db1", "ServerDB=KOV"},
     "UID=scott;PWD=tiger;DRIVER=PostgreSQL ANSI;ServerNode=db1;ServerDB=KOV;",
     "type 0: five parts, no DSN"},
    {"", "scott", "tiger", "PostgreSQL ANSI", {"DBQ=//db1/KOV"},
     "UID=scott;PWD=tiger;DRIVER=PostgreSQL ANSI;DBQ=//db1/KOV;", "type 1: four parts"},
    {"", "scott", "", "D", {"DBQ=x"}, "UID=scott;DRIVER=D;DBQ=x;", "no password: no PWD part"},
    {"", "", "tiger", "D", {"DBQ=x"}, "PWD=tiger;DRIVER=D;DBQ=x;", "no user name: no UID part"},
    {"", "u", "p", "", {"DBQ=x"}, "UID=u;PWD=p;DBQ=x;", "no driver: no DRIVER part"},
    {"", "u", "p", "D", {"ServerNode=", "ServerDB=KOV"}, "UID=u;PWD=p;DRIVER=D;ServerNode=;ServerDB=KOV;",
     "an empty attribute value is still sent"},
    {"", "", "", "", {}, "", "nothing at all"},
    {"MyDsn", "u", "", "", {}, "DSN=MyDsn;UID=u;", "a data-source name comes first"},
    {"", "u", "a;b", "D", {}, "UID=u;PWD={a;b};DRIVER=D;", "a semicolon goes between braces"},
    {"", "u", "a}b", "D", {}, "UID=u;PWD={a}}b};DRIVER=D;", "a right brace is doubled"},
    {"", "u", "p", "{PostgreSQL ANSI}", {}, "UID=u;PWD=p;DRIVER={PostgreSQL ANSI};", "one braced group is sent unchanged"},
    {"", "u", "p", "Postgre SQL", {}, "UID=u;PWD=p;DRIVER=Postgre SQL;", "blanks need no braces"},
    {"", "u", "x;DRIVER={Other}", "D", {}, "UID=u;PWD={x;DRIVER={Other}}};DRIVER=D;",
     "a password cannot name another driver"},
    {"", "u", "p", "D", {"ServerDB=x;UID=admin"}, "UID=u;PWD=p;DRIVER=D;ServerDB={x;UID=admin};",
     "nor can an attribute value add an attribute"},
    {"", "", "", "", {"ServerDB=a=b"}, "ServerDB=a=b;", "the value is the part after the first ="},
    {"", "", "", "", {"ServerNode={a;b}"}, "ServerNode={a;b};", "a braced group may hold a semicolon"},
    {"", "", "", "", {"Flag"}, "Flag;", "a line without = is written as it stands"},
};

struct QuoteCase {
    std::string_view value;
    std::string_view quoted;
};

// A value is changed when it holds a semicolon or a brace and is not already one whole braced
// group. Quoting doubles the right braces and then wraps the result: {a}b} becomes {a}}b}} and
// then {{a}}b}}}. Left braces are not doubled.
const QuoteCase kQuoteCases[] = {
    {"plain", "plain"},
    {"", ""},
    {"a b=c", "a b=c"},
    {"{a}", "{a}"},
    {"{}", "{}"},
    {"{a;b}", "{a;b}"},
    {"{a}b}", "{{a}}b}}}"},   // ends with "}" but holds another brace
    {"{a}b", "{{a}}b}"},      // the group would end before the last character
    {"{a;b", "{{a;b}"},       // no closing brace
    {"a{b}", "{a{b}}}"},
    {"{{a}}", "{{{a}}}}}"},
    {"{", "{{}"},
    {"}", "{}}}"},
    {";", "{;}"},
    {"}}", "{}}}}}"},
};

// The connection string grammar as the driver manager and the driver read it: keyword up
// to "=", a value either up to ";" or, when it opens with "{", up to a "}" that is not
// doubled ("}}" reads as "}"), and then ";" or the end. Empty when the text breaks it.
std::optional<std::vector<std::pair<std::string, std::string>>> Parse(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t equals = text.find('=', i);
        const std::size_t semicolon = text.find(';', i);
        // npos is the largest value of its type, so the second test is false when no semicolon is
        // left.
        if (equals == std::string_view::npos || semicolon < equals) {
            if (semicolon == std::string_view::npos) return std::nullopt;
            i = semicolon + 1;  // a keyword without value
            continue;
        }
        std::string keyword(text.substr(i, equals - i));
        std::string value;
        i = equals + 1;
        if (i < text.size() && text[i] == '{') {
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;
                // For {a}}b} the loop takes a, reads the pair as one right brace, takes b and
                // stops at the single brace, which gives a}b. A semicolon on the way is an
                // ordinary character.
                if (text[i] == '}') {
                    if (i + 1 < text.size() && text[i + 1] == '}') {
                        value += '}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Anything else behind the closing brace means the group ended too early, as it would
            // if a right brace inside the value had not been doubled.
            if (i < text.size() && text[i] != ';') return std::nullopt;
            ++i;
        } else {
            // The semicolon was searched from the start of the keyword, but it lies behind the
            // equals sign, so it is also the first one behind the value.
            const std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
            value = std::string(text.substr(i, end - i));
            // Without a semicolon this lands one past the end, which ends the outer loop.
            i = end + 1;
        }
        pairs.emplace_back(std::move(keyword), std::move(value));
    }
    return pairs;
}

// What the driver receives for a value: a braced group loses its braces.
std::string AsReceived(std::string_view value)
{
    // The length test comes first because front() and back() need a non-empty value. A value such
    // as {a}b} holds a further brace, so it was quoted as a whole and comes back with its own
    // braces.
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}' &&
        value.substr(1, value.size() - 2).find_first_of("{}") == std::string_view::npos)
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

}  // namespace

TEST(ConnectionText, PartsInOrder)
{
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(odbc::BuildConnectionText(c.dataSource, c.userName, c.password, c.driver, c.attributes),
                  c.expected);
    }
}

TEST(ConnectionText, QuotingOfValues)
{
    for (const QuoteCase& c : kQuoteCases)
        EXPECT_EQ(odbc::QuoteConnectionValue(c.value), c.quoted) << "value '" << c.value << "'";
}

// Whatever the values hold, the text parses back into exactly the intended attributes,
// each with its value as given.
TEST(ConnectionText, ValuesCanNeitherAddNorChangeAttributes)
{
    // The fixed seed gives the same values on every run, so a failing round can be repeated. The
    // alphabet is mostly characters with a meaning in the grammar, and lengths run from 0 to 8, so
    // empty values occur too.
    std::mt19937 random(20240611);
    const std::string_view alphabet = "{};= a";
    auto randomValue = [&] {
        std::string value(random() % 9, ' ');
        for (char& c : value) c = alphabet[random() % alphabet.size()];
        return value;
    };
    for (int round = 0; round < 5000; ++round) {
        const std::string user = randomValue(), password = randomValue(), driver = randomValue();
        const std::string node = randomValue(), database = randomValue();
        const std::string text = odbc::BuildConnectionText(
            "", user, password, driver, {"ServerNode=" + node, "ServerDB=" + database});
        SCOPED_TRACE(text);

        std::vector<std::pair<std::string, std::string>> expected;
        // An empty user name, password or driver leaves no pair, while the two attributes below
        // are expected even when empty.
        if (!user.empty()) expected.emplace_back("UID", AsReceived(user));
        if (!password.empty()) expected.emplace_back("PWD", AsReceived(password));
        if (!driver.empty()) expected.emplace_back("DRIVER", AsReceived(driver));
        expected.emplace_back("ServerNode", AsReceived(node));
        expected.emplace_back("ServerDB", AsReceived(database));
        // A text that breaks the grammar gives nullopt, which equals no list of pairs and so fails
        // here as well.
        ASSERT_EQ(Parse(text), expected);
    }
}

TEST(ConnectionText, ZeroByteWouldCutTheTextAndIsRefused)
{
    const Attributes none;
    // The sv suffix keeps the full length of three; a conversion from a plain character pointer
    // would stop at the zero byte and test only "p". The length 7 below serves the same purpose.
    EXPECT_THROW(odbc::BuildConnectionText("", "u", "p\0x"sv, "D", none), odbc::EODBCExpress);
    EXPECT_THROW(odbc::BuildConnectionText("", "u", "p", "D", {std::string("DBQ=a\0b", 7)}), odbc::EODBCExpress);
    EXPECT_THROW(odbc::QuoteConnectionValue("\0"sv), odbc::EODBCExpress);
}

TEST(ConnectionText, KeywordsThatCouldEndTheirPartAreRefused)
{
    // Keywords cannot be put between braces as values can, so a semicolon or brace in one is
    // refused. The last line has no equals sign and is refused for its semicolon, whereas "Flag"
    // in the table above passes.
    for (const char* line : {"A;B=c", "{A}=c", "A}=c", "A;B"}) {
        EXPECT_THROW(odbc::BuildConnectionText("", "", "", "", {line}), odbc::EODBCExpress) << line;
    }
}
