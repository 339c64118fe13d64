// A plain ODBC connection of the tests' own, for arranging a database before a test and
// reading the server's state after it. It never goes through the layer under test.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A variable of the process environment, or empty text.
std::string Env(const char* name);

// The test group's database (PGDATABASE, set by the test's CTest entry).
std::string DatabaseName();
// The driver name of the 32-bit PostgreSQL ANSI driver that the tests connect through.
inline const char* DriverName() { return "PostgreSQL ANSI"; }
// The login of the throwaway cluster, as the harness exported it.
std::string UserName();
std::string Password();

using Row = std::vector<std::optional<std::string>>;

class Sql {
public:
    // Connects to `database` on the test cluster (default: the test group's own).
    explicit Sql(const std::string& database = DatabaseName());
    ~Sql();
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;

    void Exec(const std::string& statement);
    // First column of the first row; nullopt for NULL or no row.
    std::optional<std::string> Scalar(const std::string& query);
    std::vector<Row> Rows(const std::string& query);
    // The server process of this connection (for pg_terminate_backend and the like).
    int BackendPid();
    // The connection handle (an SQLHDBC), for ODBC calls of the caller's own.
    void* Handle() const noexcept { return dbc_; }

private:
    void* env_ = nullptr;
    void* dbc_ = nullptr;
};

// Drops and makes again the test group's database (WIN1252 from template0), ending any
// connection to it first.
void FreshDatabase();

// TBL_DB_VERSION as the real servers serve it: a view over a base table that adds the
// columns "timestamp" and sysdate, so that the bare keywords TIMESTAMP and SYSDATE of the
// version stamp resolve to the server's current time. `versionNoType` is the SQL type
// of VERSION_NO; each entry of `rows` becomes one row (nullopt: NULL).
void CreateVersionTable(Sql& sql, const std::vector<std::optional<std::string>>& rows,
                        const std::string& versionNoType = "VARCHAR(40)");

// Number of server connections to the test group's database other than `sql`'s own.
int ConnectionsToDatabase(Sql& sql);

// Open files of this test's Wine process. A Windows program sees the Unix /proc through drive
// Z:, but /proc/self there resolves in the Wine server, so the Unix process id comes from the
// shell that started the test (MORVANE_UNIX_PID, set by every test's CTest launcher).
int OpenFilesOfThisProcess();

// A SQL string literal.
std::string Quote(const std::string& text);

}  // namespace testsupport
