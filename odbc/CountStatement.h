// The count statement for the record count of a SELECT. Pure C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace odbc {

// "SELECT Count(*)" and the text from " FROM " on, cut before " GROUP " and " ORDER ";
// none when the text, upper-cased with line ends, ",", "(" and ")" read as blanks, holds no
// " FROM " or holds " DISTINCT ", " HAVING " or " UNION ".
std::optional<std::string> BuildCountStatement(std::string_view selectText);

}  // namespace odbc
