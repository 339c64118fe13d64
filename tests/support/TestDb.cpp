/*
 * Runs the tests' own SQL over ODBC and turns failures of the calls it checks into
 * std::runtime_error carrying the driver's first diagnostic. An Sql object holds one environment
 * and one connection from construction to destruction; Exec and Rows each open a short-lived
 * statement on it, and Scalar and BackendPid build on Rows. The connection settings come from
 * environment variables, read again at each connection. FreshDatabase must run before a test
 * connects to its database, since it drops that database along with any session in it.
 */
#include "tests/support/TestDb.h"

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

namespace testsupport {

namespace {

// Reads only the first diagnostic record. A message longer than the buffer arrives cut short with
// SQL_SUCCESS_WITH_INFO, which still counts as success here.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
        return "(no diagnostic)";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

// SQL_NO_DATA passes because an UPDATE or DELETE that touches no row returns it. The handle must
// be the one the failed call reports on: for a failed allocation, that is the parent.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what)
{
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        throw std::runtime_error(what + ": " + Diagnostic(type, handle));
}

// Braces a connection-text value that holds ";" or a brace (the driver takes a braced
// value's braces literally for some keywords, so plain values go as they are).
std::string Braced(const std::string& value)
{
    // For example, "a;b}" becomes "{a;b}}}": the inner closing brace is doubled, then the outer
    // one is added.
    if (value.find_first_of(";{}") == std::string::npos) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

// Frees the statement on every way out, including a throw from Check, which also closes an open
// cursor.
class Statement {
public:
    Statement(SQLHDBC dbc)
    {
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "alloc stmt");
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

}  // namespace

std::string Env(const char* name)
{
    char buffer[32768];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // On success n excludes the terminating null; for a buffer too small it is the size needed, so
    // that case, like an unset variable, gives empty text.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string DatabaseName()
{
    std::string db = Env("PGDATABASE");
    if (db.empty()) throw std::runtime_error("PGDATABASE is not set for this test");
    return db;
}

std::string UserName() { return Env("PGUSER"); }
std::string Password() { return Env("PGPASSWORD"); }

Sql::Sql(const std::string& database)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    env_ = env;
    dbc_ = dbc;
    std::string text = std::string("DRIVER={") + DriverName() + "};Servername=" + Env("PGHOST") +
                       ";Port=" + Env("PGPORT") + ";Database=" + Braced(database) +
                       ";UID=" + Braced(UserName()) + ";PWD=" + Braced(Password()) + ";";
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                    out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // The diagnostic is read before its handle is freed. The handles are released by hand
        // because a throwing constructor never reaches the destructor.
        std::string message = "test connection to " + database + ": " + Diagnostic(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw std::runtime_error(message);
    }
}

Sql::~Sql()
{
    // The order matters: a connection handle can't be freed while connected, nor an environment
    // while it still has a connection.
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void Sql::Exec(const std::string& statement)
{
    Statement s(dbc_);
    Check(SQLExecDirect(s.stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, s.stmt, statement);
}

std::vector<Row> Sql::Rows(const std::string& query)
{
    Statement s(dbc_);
    Check(SQLExecDirect(s.stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, s.stmt, query);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(s.stmt, &columns);
    std::vector<Row> rows;
    while (true) {
        SQLRETURN rc = SQLFetch(s.stmt);
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, s.stmt, "fetch");
        Row row;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            std::string value;
            bool isNull = false;
            char chunk[4096];
            while (true) {
                SQLLEN indicator = 0;
                rc = SQLGetData(s.stmt, c, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
                if (rc == SQL_NO_DATA) break;
                Check(rc, SQL_HANDLE_STMT, s.stmt, "get data");
                if (indicator == SQL_NULL_DATA) { isNull = true; break; }
                // The indicator gives the bytes left before this call, and a full chunk loses one
                // byte to the null. A 10000-byte value arrives as 4095, 4095 and 1810 bytes; the
                // last call returns SQL_SUCCESS and ends the loop.
                std::size_t got = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof chunk))
                                      ? sizeof chunk - 1 : std::size_t(indicator);
                value.append(chunk, got);
                if (rc == SQL_SUCCESS) break;
            }
            row.push_back(isNull ? std::nullopt : std::optional<std::string>(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> Sql::Scalar(const std::string& query)
{
    auto rows = Rows(query);
    if (rows.empty() || rows[0].empty()) return std::nullopt;
    return rows[0][0];
}

int Sql::BackendPid() { return std::stoi(Scalar("SELECT pg_backend_pid()").value()); }

int OpenFilesOfThisProcess()
{
    const std::string pid = Env("MORVANE_UNIX_PID");
    if (pid.empty()) throw std::runtime_error("MORVANE_UNIX_PID is not set for this test");
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA(("Z:\\proc\\" + pid + "\\fd\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot list /proc/" + pid + "/fd");
    int files = 0;
    do {
        // Skips the "." and ".." entries; descriptors are named by number.
        if (entry.cFileName[0] != '.') ++files;
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return files;
}

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

void FreshDatabase()
{
    const std::string db = DatabaseName();
    // Connects to another database because a session can't drop the one it is in. The two
    // statements are sent separately since neither may run inside a transaction block.
    Sql admin("postgres");
    admin.Exec("DROP DATABASE IF EXISTS \"" + db + "\" WITH (FORCE)");
    admin.Exec("CREATE DATABASE \"" + db + "\" TEMPLATE template0 ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C'");
}

void CreateVersionTable(Sql& sql, const std::vector<std::optional<std::string>>& rows,
                        const std::string& versionNoType)
{
    sql.Exec("CREATE TABLE tbl_db_version_base (VERSION_NO " + versionNoType + ", VERSION_DATE TIMESTAMP)");
    sql.Exec("CREATE VIEW TBL_DB_VERSION AS SELECT VERSION_NO, VERSION_DATE, "
             "localtimestamp AS \"timestamp\", localtimestamp AS sysdate FROM tbl_db_version_base");
    // VERSION_DATE stays NULL in these rows.
    for (const auto& row : rows)
        sql.Exec("INSERT INTO tbl_db_version_base (VERSION_NO) VALUES (" + (row ? Quote(*row) : "NULL") + ")");
}

int ConnectionsToDatabase(Sql& sql)
{
    // Counts for whichever database `sql` is connected to.
    return std::stoi(sql.Scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                "AND pid <> pg_backend_pid()").value());
}

}  // namespace testsupport
