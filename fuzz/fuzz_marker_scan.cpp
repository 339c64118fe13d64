// The marker scan: no read past the text, and the output agrees with the input: every
// marker became one "?" and lost its name, names are non-empty runs of name characters,
// and every failure is EODBCExpress with its one message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "odbc/Errors.h"
#include "odbc/MarkerScan.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

bool IsNameChar(char c)
{
    return (c >= '0' && c <= '9') || c == '@' || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 'a' && c <= 'z');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly this size, so that AddressSanitizer sees any read behind it.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    const std::string_view text(copy.get(), size);

    odbc::ScannedStatement scanned;
    try {
        scanned = odbc::ScanMarkers(text);
    } catch (const odbc::EODBCExpress& e) {
        Require(e.Message() == "Invalid parameter token in SQL statement.");
        Require(text.find(':') != std::string_view::npos);
        return 0;
    }

    std::size_t nameBytes = 0;
    for (const auto& name : scanned.markers) {
        Require(!name.empty());
        for (char c : name) Require(IsNameChar(c));
        nameBytes += name.size();
    }
    Require(scanned.driverText.size() + nameBytes == text.size());

    std::size_t colons = 0, questionMarksIn = 0, questionMarksOut = 0, quotesIn = 0, quotesOut = 0;
    for (char c : text) {
        colons += c == ':';
        questionMarksIn += c == '?';
        quotesIn += c == '\'';
    }
    for (char c : scanned.driverText) {
        questionMarksOut += c == '?';
        quotesOut += c == '\'';
    }
    Require(questionMarksOut == questionMarksIn + scanned.markers.size());
    Require(scanned.markers.size() <= colons);
    Require(quotesOut == quotesIn);
    return 0;
}
