#include "odbc/ConnectionText.h"

#include "odbc/Errors.h"

namespace odbc {

namespace {

constexpr std::string_view kInvalidCharacter = "Invalid character in connection string.";

// The connection text goes to the driver manager zero-terminated: a zero byte would cut
// off every part behind it.
void RejectZeroByte(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos) throw EODBCExpress(std::string(kInvalidCharacter));
}

// A keyword is written as it stands, so it must not be able to end its part or open a
// braced value.
void RejectUnsafeKeyword(std::string_view keyword)
{
    RejectZeroByte(keyword);
    if (keyword.find_first_of(";{}") != std::string_view::npos)
        throw EODBCExpress(std::string(kInvalidCharacter));
}

// Begins with "{", ends with "}" and holds no other brace: the parsers take it as one value
// that ends exactly at its last character.
bool IsOneBracedGroup(std::string_view value) noexcept
{
    return value.size() >= 2 && value.front() == '{' && value.back() == '}' &&
           value.substr(1, value.size() - 2).find_first_of("{}") == std::string_view::npos;
}

void AppendPart(std::string& text, std::string_view keyword, std::string_view value)
{
    text += keyword;
    text += '=';
    text += QuoteConnectionValue(value);
    text += ';';
}

}  // namespace

std::string QuoteConnectionValue(std::string_view value)
{
    RejectZeroByte(value);
    if (value.find_first_of(";{}") == std::string_view::npos || IsOneBracedGroup(value))
        return std::string(value);

    // Inside braces only a "}" that is not doubled ends the value; ";" and "{" are plain.
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '{';
    for (char c : value) {
        quoted += c;
        if (c == '}') quoted += '}';
    }
    quoted += '}';
    return quoted;
}

std::string BuildConnectionText(std::string_view dataSource, std::string_view userName,
                                std::string_view password, std::string_view driver,
                                const std::vector<std::string>& attributes)
{
    std::string text;
    if (!dataSource.empty()) AppendPart(text, "DSN", dataSource);
    if (!userName.empty()) AppendPart(text, "UID", userName);
    if (!password.empty()) AppendPart(text, "PWD", password);
    if (!driver.empty()) AppendPart(text, "DRIVER", driver);
    for (const std::string& line : attributes) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            RejectUnsafeKeyword(line);
            text += line;
            text += ';';
            continue;
        }
        const std::string_view keyword = std::string_view(line).substr(0, equals);
        RejectUnsafeKeyword(keyword);
        AppendPart(text, keyword, std::string_view(line).substr(equals + 1));
    }
    return text;
}

}  // namespace odbc
