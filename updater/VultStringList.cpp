/*
 * Cuts the text from left to right through a shrinking view, so that only the trimmed pieces are
 * copied.
 */
#include "updater/VultStringList.h"

#include "vcl/SysUtils.h"

namespace updater {

TVultStringList::TVultStringList(std::string_view text, std::string_view separator)
{
    // An empty separator occurs nowhere: the whole text is one piece.
    if (separator.empty()) {
        if (!text.empty()) Add(std::string(vcl::Trim(text)));
        return;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t found = rest.find(separator);
        if (found == std::string_view::npos) {
            Add(std::string(vcl::Trim(rest)));
            break;
        }
        Add(std::string(vcl::Trim(rest.substr(0, found))));
        // Drops the separator along with the piece: "a,,b," gives "a", "" and "b", then nothing is
        // left.
        rest.remove_prefix(found + separator.size());
    }
}

}  // namespace updater
