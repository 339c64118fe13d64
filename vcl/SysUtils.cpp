/*
 * Locale-free byte routines: one narrows a view without copying, the other returns a changed copy.
 */
#include "vcl/SysUtils.h"

namespace vcl {

namespace {
// Without the cast, a signed char such as 0xFC would be negative and get trimmed.
constexpr bool IsTrimmed(char c) noexcept { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string_view Trim(std::string_view text) noexcept
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin])) ++begin;
    while (end > begin && IsTrimmed(text[end - 1])) --end;
    // Points into the caller's buffer, which must outlive the result.
    return text.substr(begin, end - begin);
}

std::string UpperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

}  // namespace vcl
