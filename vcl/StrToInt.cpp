// The class library's integer conversion: one grammar for StrToInt, StrToIntDef and the
// manifest's count. Unsigned arithmetic throughout, so no input can overflow.
#include "vcl/SysUtils.h"

#include <cstdint>

namespace vcl {

namespace {

constexpr std::uint32_t kMinMagnitude = 0x80000000u;  // |-2147483648|

constexpr int HexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bit pattern as a signed number, without relying on implementation-defined narrowing.
constexpr std::int32_t FromTwosComplement(std::uint32_t bits) noexcept
{
    if (bits < kMinMagnitude) return static_cast<std::int32_t>(bits);
    return static_cast<std::int32_t>(bits - kMinMagnitude) - 2147483647 - 1;
}

// Digits after a hexadecimal marker: at least one, at most eight significant ones.
std::optional<std::uint32_t> ParseHex(std::string_view digits) noexcept
{
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return std::nullopt;
        if (value == 0 && digit == 0) continue;  // leading zeros do not count
        if (++significant > 8) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Decimal digits as a magnitude; anything above 2147483648 fails here already.
std::optional<std::uint32_t> ParseDecimal(std::string_view digits) noexcept
{
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint32_t>(c - '0');
        if (value > (kMinMagnitude - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text) noexcept
{
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;

    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::string_view number = text.substr(pos);

    std::size_t markerLength = 0;
    if (!number.empty() && (number[0] == '$' || number[0] == 'x' || number[0] == 'X'))
        markerLength = 1;
    else if (number.size() >= 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X'))
        markerLength = 2;

    if (markerLength > 0) {
        const auto bits = ParseHex(number.substr(markerLength));
        if (!bits) return std::nullopt;
        return FromTwosComplement(negative ? 0u - *bits : *bits);
    }

    const auto magnitude = ParseDecimal(number);
    if (!magnitude) return std::nullopt;
    if (negative) return FromTwosComplement(0u - *magnitude);
    if (*magnitude == kMinMagnitude) return std::nullopt;  // 2147483648 has no positive form
    return static_cast<std::int32_t>(*magnitude);
}

std::int32_t StrToInt(std::string_view text)
{
    if (const auto value = TryStrToInt(text)) return *value;
    std::string message;
    message.reserve(text.size() + 32);
    message += '\'';
    message += text;
    message += "' ist kein g\xFC" "ltiger Integerwert";
    throw EConvertError(std::move(message));
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) noexcept
{
    return TryStrToInt(text).value_or(fallback);
}

}  // namespace vcl
