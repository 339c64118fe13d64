#include "odbc/Errors.h"

#include <utility>

namespace odbc {

namespace {

// The ODBC return codes, as plain integers so that this file needs no ODBC headers.
constexpr std::int16_t kSuccessWithInfo = 1;
constexpr std::int16_t kError = -1;
constexpr std::int16_t kInvalidHandle = -2;
constexpr std::int16_t kNoData = 100;

constexpr std::size_t kMaxMessageLength = 255;

DiagRecord PackRecord(std::string message)
{
    DiagRecord record;
    record.message = std::move(message);
    return record;
}

std::string FirstMessage(const std::vector<DiagRecord>& records)
{
    return records.empty() ? std::string() : records.front().message;
}

}  // namespace

EODBC::EODBC(std::int16_t returnCode, std::vector<DiagRecord> records)
    : EODBCExpress(FirstMessage(records)), returnCode_(returnCode), records_(std::move(records))
{
}

bool EODBC::IsConnectionFailure() const noexcept
{
    for (const DiagRecord& record : records_)
        if (record.sqlState.compare(0, 2, "08") == 0) return true;
    return false;
}

void EODBC::OnDisposed(std::function<void()> action)
{
    // Every copy of the failure shares the one notice; it fires when the last one goes.
    if (!notice_) notice_ = std::make_shared<DisposalNotice>();
    notice_->action = std::move(action);
}

EODBC::DisposalNotice::~DisposalNotice()
{
    if (!action) return;
    try {
        action();
    } catch (...) {
        // Disposal is quiet: whatever went wrong while tidying up is not reported.
    }
}

std::vector<DiagRecord> DiagnosticsFor(std::int16_t returnCode, std::vector<DiagRecord> read, bool readToEnd)
{
    if (returnCode == kError || returnCode == kSuccessWithInfo) {
        for (DiagRecord& record : read)
            if (record.message.size() > kMaxMessageLength) record.message.resize(kMaxMessageLength);
        if (read.empty() || !readToEnd) read.push_back(PackRecord("Unable to Retrieve ODBC Error"));
        return read;
    }
    std::vector<DiagRecord> records;
    if (returnCode == kInvalidHandle)
        records.push_back(PackRecord("Invalid ODBC Handle"));
    else if (returnCode == kNoData)
        records.push_back(PackRecord("No Data Found"));
    else
        records.push_back(PackRecord("ODBC Return Code " + std::to_string(returnCode)));
    return records;
}

}  // namespace odbc
