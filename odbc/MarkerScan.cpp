// The marker scan over a statement text.
//
// Two states, outside and inside a single-quoted literal; the scan starts outside.
//   "'"   is copied; a second "'" right behind it is copied too and the state stays as it
//         was, otherwise the quote switches the state.
//   ":"   outside a literal starts a marker: "?" goes to the driver's text, the name (the
//         longest run of 0-9 @ A-Z _ a-z behind the colon) goes to the marker list, and the
//         scan goes on behind the name. A colon with no name behind it fails the scan.
//   else  is copied; so is every byte inside a literal, colons included.
// Nothing else (double quotes, comments, line breaks, letter case) means anything here.
#include "odbc/MarkerScan.h"

#include "odbc/Errors.h"

namespace odbc {

namespace {

constexpr bool IsNameChar(char c) noexcept
{
    return (c >= '0' && c <= '9') || c == '@' || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 'a' && c <= 'z');
}

[[noreturn]] void RaiseInvalidToken()
{
    throw EODBCExpress("Invalid parameter token in SQL statement.");
}

}  // namespace

ScannedStatement ScanMarkers(std::string_view text)
{
    ScannedStatement result;
    result.driverText.reserve(text.size());

    bool inLiteral = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'') {
            result.driverText += c;
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                result.driverText += '\'';
                i += 2;
            } else {
                inLiteral = !inLiteral;
                ++i;
            }
        } else if (c == ':' && !inLiteral) {
            const std::size_t nameBegin = i + 1;
            std::size_t nameEnd = nameBegin;
            while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
            if (nameEnd == nameBegin) RaiseInvalidToken();  // also a colon at the very end
            result.driverText += '?';
            result.markers.emplace_back(text.substr(nameBegin, nameEnd - nameBegin));
            i = nameEnd;
        } else {
            result.driverText += c;
            ++i;
        }
    }
    return result;
}

}  // namespace odbc
