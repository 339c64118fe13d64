#include "odbc/CountStatement.h"

#include <algorithm>

namespace odbc {

namespace {

// Upper-cased, with line ends, ",", "(" and ")" read as blanks; the same length as the
// original, so a position found here is a position there.
std::string Normalise(std::string_view text)
{
    std::string normal(text);
    for (char& c : normal) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '\r' || c == '\n' || c == ',' || c == '(' || c == ')')
            c = ' ';
    }
    return normal;
}

}  // namespace

std::optional<std::string> BuildCountStatement(std::string_view selectText)
{
    const std::string normal = Normalise(selectText);
    const std::string_view view(normal);

    const std::size_t from = view.find(" FROM ");
    if (from == std::string_view::npos || view.find(" DISTINCT ") != std::string_view::npos ||
        view.find(" HAVING ") != std::string_view::npos || view.find(" UNION ") != std::string_view::npos)
        return std::nullopt;

    std::size_t end = view.find(" GROUP ", from);
    end = std::min(end, view.find(" ORDER ", from));
    if (end == std::string_view::npos) end = selectText.size();

    std::string count = "SELECT Count(*)";
    count += selectText.substr(from, end - from);
    return count;
}

}  // namespace odbc
