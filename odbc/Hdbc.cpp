/*
 * Opens and closes an ODBC connection and turns failed driver calls into EODBC exceptions. THdbc
 * keeps its handle and flags in a shared ConnectionState, which the failure code can also reach.
 * Connect takes the process-wide environment, allocates a connection handle if there is none, sets
 * the cursor library, connects, and only then adjusts the isolation level and probes the driver.
 * Failed calls pass through RaiseODBC, which reads the diagnostics at once but puts off closing a
 * broken connection until the exception is disposed of.
 */
#include "odbc/Hdbc.h"

#include <vector>

#include "odbc/ConnectionText.h"
#include "odbc/HdbcState.h"

namespace odbc {

namespace {

// Owns the environment handle; freed when the library is unloaded.
struct EnvironmentHandle {
    SQLHENV handle = SQL_NULL_HENV;
    ~EnvironmentHandle()
    {
        if (handle != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, handle);
    }
};

// Must run before another ODBC call on the same handle, since that call discards the pending
// diagnostics. Codes other than SQL_ERROR and SQL_SUCCESS_WITH_INFO skip the reading and get their
// fixed text from DiagnosticsFor.
std::vector<DiagRecord> ReadRecords(SQLRETURN returnCode, SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<DiagRecord> read;
    bool readToEnd = false;
    if ((returnCode == SQL_ERROR || returnCode == SQL_SUCCESS_WITH_INFO) && handle != SQL_NULL_HANDLE) {
        // Record numbers start at 1. With two records pending, the third read returns SQL_NO_DATA
        // and sets readToEnd; a read that fails leaves it false, so DiagnosticsFor appends its own
        // record.
        for (SQLSMALLINT number = 1;; ++number) {
            SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
            SQLCHAR text[1024] = {};
            SQLINTEGER nativeError = 0;
            SQLSMALLINT textLength = 0;
            const SQLRETURN rc = SQLGetDiagRec(handleType, handle, number, state, &nativeError, text,
                                               sizeof text, &textLength);
            if (rc == SQL_NO_DATA) {
                readToEnd = true;
                break;
            }
            if (!SQL_SUCCEEDED(rc)) break;
            DiagRecord record;
            record.sqlState = reinterpret_cast<const char*>(state);
            record.nativeError = nativeError;
            record.message = reinterpret_cast<const char*>(text);
            read.push_back(std::move(record));
        }
    }
    return DiagnosticsFor(returnCode, std::move(read), readToEnd);
}

std::vector<std::string> Lines(const vcl::TStringList& list)
{
    std::vector<std::string> lines;
    lines.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
    return lines;
}

}  // namespace

// --- Environment and shared state ---

SQLHENV ProcessEnvironment()
{
    static EnvironmentHandle environment;
    // The handle is stored only once it is fully set up, so a failed attempt leaves it null and
    // the next call tries again.
    if (environment.handle == SQL_NULL_HENV) {
        SQLHENV env = SQL_NULL_HENV;
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        if (!SQL_SUCCEEDED(rc)) throw EODBC(rc, DiagnosticsFor(rc, {}, false));
        // The driver manager requires the version before it allocates a connection handle from
        // this environment.
        rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(rc)) {
            // The records are read first because freeing the handle destroys them.
            EODBC failure(rc, ReadRecords(rc, SQL_HANDLE_ENV, env));
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            throw failure;
        }
        environment.handle = env;
    }
    return environment.handle;
}

// Keeps the connection handle, so a later Connect can reuse it. The generation advances even when
// nothing was connected, which makes close actions still pending from earlier failures do nothing.
void ConnectionState::Disconnect() noexcept
{
    if (connected) SQLDisconnect(dbc);
    connected = false;
    describeParamSupported = false;
    ++generation;
}

void ConnectionState::Release() noexcept
{
    // A handle that is still connected cannot be freed, so disconnecting comes first.
    Disconnect();
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc = SQL_NULL_HDBC;
}

// --- Failures ---

void RaiseODBC(SQLRETURN returnCode, SQLSMALLINT handleType, SQLHANDLE handle,
               const std::shared_ptr<ConnectionState>& connection)
{
    EODBC failure(returnCode, ReadRecords(returnCode, handleType, handle));
    if (connection && failure.IsConnectionFailure()) {
        // Closed only if it is still the connection that failed: by the time the failure is
        // disposed of, the component may be gone or already connected anew.
        std::weak_ptr<ConnectionState> weak = connection;
        // Example: a failure at generation 1 is still held while Disconnect moves to 2 and Connect
        // to 3; its action then finds 3 instead of 1 and leaves the new connection open.
        const std::uint64_t generation = connection->generation;
        failure.OnDisposed([weak, generation] {
            if (auto state = weak.lock())
                if (state->generation == generation) state->Release();
        });
    }
    throw failure;
}

// SQL_SUCCESS_WITH_INFO passes without its records being read. SQL_NO_DATA raises, so a caller
// that expects it must test for it beforehand.
void Check(SQLRETURN returnCode, SQLSMALLINT handleType, SQLHANDLE handle,
           const std::shared_ptr<ConnectionState>& connection)
{
    if (!SQL_SUCCEEDED(returnCode)) RaiseODBC(returnCode, handleType, handle, connection);
}

// --- THdbc ---

THdbc::THdbc() : state_(std::make_shared<ConnectionState>()) {}

THdbc::~THdbc() { state_->Release(); }

bool THdbc::Connected() const noexcept { return state_->connected; }

SQLHDBC THdbc::Handle() const noexcept { return state_->dbc; }

bool THdbc::DescribeParamSupported() const noexcept { return state_->describeParamSupported; }

void THdbc::Disconnect() noexcept { state_->Disconnect(); }

std::string THdbc::ConnectionText() const
{
    return BuildConnectionText(DataSource, UserName, Password, Driver, Lines(Attributes));
}

void THdbc::Connect()
{
    const SQLHENV env = ProcessEnvironment();
    ConnectionState& state = *state_;
    if (state.dbc == SQL_NULL_HDBC) {
        SQLHDBC dbc = SQL_NULL_HDBC;
        const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // With no connection handle yet, the diagnostics belong to the environment, and there is
        // no connection to close later.
        if (!SQL_SUCCEEDED(rc)) RaiseODBC(rc, SQL_HANDLE_ENV, env, nullptr);
        state.dbc = dbc;
    }

    // The cursor library has to be chosen before the connection is opened.
    SQLULEN cursors = 0;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(state.dbc, SQL_ATTR_ODBC_CURSORS, &cursors, sizeof cursors, nullptr)) &&
        cursors != CursorLib) {
        Check(SQLSetConnectAttr(state.dbc, SQL_ATTR_ODBC_CURSORS, reinterpret_cast<SQLPOINTER>(SQLULEN(CursorLib)),
                                SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, state.dbc, state_);
    }
    // On an open connection, changed login properties or a changed IsolationLevel take effect only
    // after Disconnect and a new Connect.
    if (state.connected) return;

    SQLRETURN rc;
    // SQLConnect can pass only data source, user and password. A driver name, a single Attributes
    // line or another prompt mode therefore needs the connection string of SQLDriverConnect.
    if (Driver.empty() && Attributes.Count() == 0 && InfoPrompt == SQL_DRIVER_NOPROMPT) {
        rc = SQLConnect(state.dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(DataSource.c_str())), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(UserName.c_str())), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(Password.c_str())), SQL_NTS);
    } else {
        std::string text = ConnectionText();
        SQLCHAR completed[256];
        SQLSMALLINT completedLength = 0;
        rc = SQLDriverConnect(state.dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, completed,
                              sizeof completed, &completedLength, InfoPrompt);
    }
    if (!SQL_SUCCEEDED(rc)) RaiseODBC(rc, SQL_HANDLE_DBC, state.dbc, state_);
    // Set before the isolation step, which can still raise, so that Disconnect knows there is an
    // open connection to close.
    state.connected = true;
    ++state.generation;  // a failure of an earlier attempt, disposed of late, leaves this one alone

    SQLUINTEGER isolation = 0;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(state.dbc, SQL_ATTR_TXN_ISOLATION, &isolation, sizeof isolation, nullptr)) &&
        isolation != IsolationLevel) {
        Check(SQLSetConnectAttr(state.dbc, SQL_ATTR_TXN_ISOLATION,
                                reinterpret_cast<SQLPOINTER>(SQLULEN(IsolationLevel)), SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, state.dbc, state_);
    }

    // A failed probe counts as "not supported" and does not fail the connection.
    SQLUSMALLINT supported = SQL_FALSE;
    state.describeParamSupported =
        SQL_SUCCEEDED(SQLGetFunctions(state.dbc, SQL_API_SQLDESCRIBEPARAM, &supported)) && supported == SQL_TRUE;
}

}  // namespace odbc
