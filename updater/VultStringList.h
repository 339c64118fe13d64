// The split string list of the table-copy directive. Pure C++.
#pragma once

#include <string_view>

#include "vcl/Classes.h"

namespace updater {

// A string list filled by cutting a text at every occurrence of a one-character separator,
// each piece with its codes 0 to 32 at both ends removed; empty pieces count, and a
// separator that is the text's last character adds no piece.
class TVultStringList : public vcl::TStringList {
public:
    TVultStringList(std::string_view text, std::string_view separator);
};

}  // namespace updater
