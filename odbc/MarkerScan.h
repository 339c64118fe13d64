// The scan of a statement text for parameter markers (":name" outside single-quoted
// literals). Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace odbc {

struct ScannedStatement {
    std::string driverText;            // each marker replaced by "?"
    std::vector<std::string> markers;  // the markers' names, in text order
};

// Raises EODBCExpress "Invalid parameter token in SQL statement." for a colon that starts
// no name.
ScannedStatement ScanMarkers(std::string_view text);

}  // namespace odbc
