// The connection component of the ODBC layer and the process-wide ODBC environment.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <string>

#include "odbc/Errors.h"
#include "vcl/Classes.h"

namespace odbc {

// What a connection shares with the statements made on it and with the failures it
// raised: the handle, and a generation that changes whenever the handle is freed, so that a
// statement can tell that its handle went with the connection.
struct ConnectionState;

class THdbc {
public:
    THdbc();
    ~THdbc();  // disconnects if connected and frees the connection handle
    THdbc(const THdbc&) = delete;
    THdbc& operator=(const THdbc&) = delete;

    // Settings that take part in connecting; changing them while connected takes effect at
    // the next connect.
    std::string DataSource;
    vcl::TStringList Attributes;  // "keyword=value" lines, in order
    std::string Driver;
    std::string UserName;
    std::string Password;
    std::uint16_t InfoPrompt = SQL_DRIVER_NOPROMPT;
    std::uint32_t IsolationLevel = SQL_TXN_READ_COMMITTED;
    std::uint32_t CursorLib = SQL_CUR_USE_DRIVER;

    bool Connected() const noexcept;
    // One connection attempt; raises EODBC (or EODBCExpress) when it fails.
    void Connect();
    // Quiet: failures while disconnecting are not reported.
    void Disconnect() noexcept;

    // The connection text that Connect hands to the driver manager.
    std::string ConnectionText() const;

    // For the datasets: the open connection's handle and its shared state.
    SQLHDBC Handle() const noexcept;
    const std::shared_ptr<ConnectionState>& State() const noexcept { return state_; }
    // The driver's answer to SQLGetFunctions(SQL_API_SQLDESCRIBEPARAM), asked at connect.
    bool DescribeParamSupported() const noexcept;

private:
    std::shared_ptr<ConnectionState> state_;
};

// Turns a failed return code on `handle` into EODBC, read from its diagnostic records.
// A class-08 failure closes the connection of `connection` once it has been disposed of.
[[noreturn]] void RaiseODBC(SQLRETURN returnCode, SQLSMALLINT handleType, SQLHANDLE handle,
                            const std::shared_ptr<ConnectionState>& connection);
// Success for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO; RaiseODBC otherwise.
void Check(SQLRETURN returnCode, SQLSMALLINT handleType, SQLHANDLE handle,
           const std::shared_ptr<ConnectionState>& connection);

}  // namespace odbc
