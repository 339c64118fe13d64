// The integer grammar and the version conversion: no crash, no overflow, the three
// conversions agree with each other and with a plain second reading, every failure is EConvertError naming its piece, and a version writes
// exactly the positions that its count of "_" names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "updater/UpdateFiles.h"
#include "vcl/SysUtils.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

// The grammar once more, the plain way: digits stripped of leading zeros and counted, the
// value in 64 bits.
std::optional<std::int32_t> Reference(std::string_view piece)
{
    std::size_t i = piece.find_first_not_of(' ');
    if (i == std::string_view::npos) return std::nullopt;
    const bool negative = piece[i] == '-';
    if (piece[i] == '+' || piece[i] == '-') ++i;
    std::string_view rest = piece.substr(i);
    int base = 10;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        base = 16;
        rest.remove_prefix(1);
    } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        base = 16;
        rest.remove_prefix(2);
    }
    const std::string_view digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (rest.empty() || rest.find_first_not_of(digits) != std::string_view::npos) return std::nullopt;
    const std::size_t first = rest.find_first_not_of('0');
    const std::string_view significant = first == std::string_view::npos ? std::string_view() : rest.substr(first);
    if (significant.size() > (base == 16 ? 8u : 10u)) return std::nullopt;
    const std::uint64_t magnitude = significant.empty() ? 0 : std::stoull(std::string(significant), nullptr, base);
    if (base == 16) {
        const std::uint64_t bits = negative ? (0x100000000u - magnitude) & 0xFFFFFFFFu : magnitude;
        return static_cast<std::int32_t>(static_cast<std::int64_t>(bits) - (bits >= 0x80000000u ? 0x100000000 : 0));
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void CheckNumber(std::string_view piece)
{
    const auto value = vcl::TryStrToInt(piece);
    Require(value == Reference(piece));
    Require(vcl::StrToIntDef(piece, 7) == value.value_or(7));
    try {
        const std::int32_t converted = vcl::StrToInt(piece);
        Require(value && converted == *value);
    } catch (const vcl::EConvertError& e) {
        Require(!value);
        Require(e.Message() == "'" + std::string(piece) + "' ist kein g\xFC" "ltiger Integerwert");
    }
    // A decimal result written back reads the same.
    if (value) Require(vcl::TryStrToInt(std::to_string(*value)) == value);
}

void CheckVersion(const std::string& version)
{
    const std::string_view rest = version.size() > 1 ? std::string_view(version).substr(1) : std::string_view();
    std::size_t separators = 0;
    for (char c : rest) separators += c == '_';

    // Two runs with different starting values tell written positions from untouched ones.
    std::int32_t a[4] = {11, 12, 13, 14};
    std::int32_t b[4] = {-21, -22, -23, -24};
    bool failedA = false, failedB = false;
    try {
        updater::TUpdateFileList::ParseVersion(version, a[0], a[1], a[2], a[3]);
    } catch (const vcl::EConvertError&) {
        failedA = true;
    }
    try {
        updater::TUpdateFileList::ParseVersion(version, b[0], b[1], b[2], b[3]);
    } catch (const vcl::EConvertError&) {
        failedB = true;
    }
    Require(failedA == failedB);
    if (failedA || separators > 3) {
        Require(failedA);  // five or more numbers never convert
        return;
    }
    // Written: position 4 always, positions 1 to 3 one for each separator.
    for (std::size_t i = 0; i < 4; ++i) {
        const bool written = i == 3 || i < separators;
        Require(written == (a[i] == b[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckNumber(text);
    CheckVersion(text);

    updater::TUpdateFileList list;
    list.Add(std::make_unique<updater::TUpdateFile>("f.sql", text));
    try {
        const int index = list.IndexOfFirstNewer("V0_0_0_0");
        Require(index == -1 || index == 0);
    } catch (const vcl::EConvertError&) {
    }
    return 0;
}
