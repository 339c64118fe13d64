// Failures of the ODBC component pack. Pure C++: the return codes are plain integers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/SysUtils.h"

namespace odbc {

// The pack's own checks, before or without a driver call; a fixed English text.
class EODBCExpress : public vcl::EDatabaseError {
public:
    using vcl::EDatabaseError::EDatabaseError;
};

struct DiagRecord {
    std::string sqlState;  // five characters
    std::int32_t nativeError = 0;
    std::string message;   // at most 255 characters
};

// A failed driver call: its return code and diagnostic records. The message is the first
// record's text.
class EODBC : public EODBCExpress {
public:
    EODBC(std::int16_t returnCode, std::vector<DiagRecord> records);

    std::int16_t ReturnCode() const noexcept { return returnCode_; }
    const std::vector<DiagRecord>& Records() const noexcept { return records_; }
    // True when a record carries a SQLSTATE of class 08 (connection exception).
    bool IsConnectionFailure() const noexcept;

    // Runs `action` once the last copy of this failure has been disposed of. The
    // connection uses it to close itself quietly after a class-08 failure.
    void OnDisposed(std::function<void()> action);

private:
    struct DisposalNotice {
        std::function<void()> action;
        ~DisposalNotice();
    };
    std::int16_t returnCode_;
    std::vector<DiagRecord> records_;
    std::shared_ptr<DisposalNotice> notice_;
};

// The records of a failed call as the pack reports them, from the records that could be
// read (`read`) and whether reading ended with SQL_NO_DATA (`readToEnd`):
// SQL_ERROR and SQL_SUCCESS_WITH_INFO keep the records and append "Unable to Retrieve ODBC
// Error" when none was read or reading stopped early; SQL_INVALID_HANDLE gives "Invalid ODBC
// Handle"; SQL_NO_DATA "No Data Found"; any other code "ODBC Return Code <code>".
std::vector<DiagRecord> DiagnosticsFor(std::int16_t returnCode, std::vector<DiagRecord> read, bool readToEnd);

}  // namespace odbc
