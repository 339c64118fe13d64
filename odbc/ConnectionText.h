// The connection text that a connect request hands to the driver manager. Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace odbc {

// "DSN=", "UID=", "PWD=", "DRIVER=" parts for the values that are not empty, then every
// attribute line ("keyword=value"), each part ended by ";". A value with ";" or a brace,
// unless it is one braced group, goes between braces with every "}" doubled.
std::string BuildConnectionText(std::string_view dataSource, std::string_view userName,
                                std::string_view password, std::string_view driver,
                                const std::vector<std::string>& attributes);

// One value as it stands in the connection text.
std::string QuoteConnectionValue(std::string_view value);

}  // namespace odbc
