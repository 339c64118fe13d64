// The class library's string list, as far as the updater needs it. Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// An unsorted list of strings that allows duplicates; "name=value" access compares names
// without regard to letter case.
class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;

    int Count() const noexcept { return static_cast<int>(items_.size()); }
    void Add(std::string text) { items_.push_back(std::move(text)); }
    void Clear() noexcept { items_.clear(); }

    // Raise EStringListError "Listenindex überschreitet das Maximum (<index>)" outside 0..Count-1.
    const std::string& Strings(int index) const;
    void Delete(int index);

    // The text before the first "=" of the string at `index`; empty when it has none.
    std::string Names(int index) const;
    // The text after the first "=" of the first string whose name equals `name`, letter
    // case aside; empty when no string qualifies. A string without "=" is never found.
    std::string Values(std::string_view name) const;

    // The strings joined, each followed by CR LF.
    std::string Text() const;

private:
    void CheckIndex(int index) const;
    std::vector<std::string> items_;
};

// Letter case aside, as the class library compares names (ASCII letters).
bool SameText(std::string_view a, std::string_view b) noexcept;

}  // namespace vcl
