// What a connection shares with the statements made on it and with its failures. Only the
// ODBC layer itself includes this.
#pragma once

#include <cstdint>

#include "odbc/Hdbc.h"

namespace odbc {

struct ConnectionState {
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    bool describeParamSupported = false;
    // Changes whenever the connection opens, closes or its handle is freed. The driver manager
    // frees every statement handle of a connection when it disconnects, so a statement handle
    // made under another generation is gone and must be neither used nor freed; and a failure
    // closes its connection only in the generation it was raised in.
    std::uint64_t generation = 0;

    ConnectionState() = default;
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;
    ~ConnectionState() { Release(); }

    // Quiet: failures of the driver manager are not reported.
    void Disconnect() noexcept;
    // Disconnect, then free the connection handle.
    void Release() noexcept;
};

// The process's one ODBC 3 environment, made at its first use and kept until unload.
SQLHENV ProcessEnvironment();

}  // namespace odbc
