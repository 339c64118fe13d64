/*
 * Keeps strings in insertion order and finds "name=value" pairs by searching the text on each
 * call, with no index kept. Access by position goes through one range check that throws before the
 * vector is touched; lookup by name scans from the front.
 */
#include "vcl/Classes.h"

#include "vcl/SysUtils.h"

namespace vcl {

namespace {

constexpr char ToUpperAscii(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) return false;
    return true;
}

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const
{
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    // Later strings move down by one index.
    items_.erase(items_.begin() + index);
}

std::string TStringList::Names(int index) const
{
    const std::string& item = Strings(index);
    const std::size_t equals = item.find('=');
    return equals == std::string::npos ? std::string() : item.substr(0, equals);
}

std::string TStringList::Values(std::string_view name) const
{
    for (const std::string& item : items_) {
        const std::size_t equals = item.find('=');
        // Without the npos test a plain "abc" would match the name "abc" and return itself whole,
        // as npos + 1 wraps to 0.
        if (equals != std::string::npos && SameText(std::string_view(item).substr(0, equals), name))
            return item.substr(equals + 1);
    }
    return std::string();
}

std::string TStringList::Text() const
{
    std::size_t size = 0;
    // Two more bytes each for CR LF: "a" and "bc" reserve 7.
    for (const std::string& item : items_) size += item.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& item : items_) {
        text += item;
        text += "\r\n";
    }
    return text;
}

}  // namespace vcl
