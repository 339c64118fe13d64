// Demo host: loads Morvane.dll with LoadLibrary and GetProcAddress, asks UpdateNeeded,
// runs PerformUpdate, and prints each result with the database's version before and after.
//
// demo_host <update directory> <driver> <user> <password> <version to record>
// The password may be given as "-" to take it from the environment (MORVANE_DEMO_PASSWORD).
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using UpdateNeededFn = int(__stdcall*)(const char*, const char*, const char*, const char*, const char*,
                                       const char*, const char*);
using PerformUpdateFn = int(__stdcall*)(const char*, const char*, const char*, const char*, const char*,
                                        const char*, const char*, const char*);

// Braces a value that holds ";" or a brace; plain values go as they are.
std::string Braced(const std::string& value)
{
    if (value.find_first_of(";{}") == std::string::npos) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

// The version as the host itself reads it, through a connection of its own.
std::string ReadVersion(const std::string& driver, const std::string& user, const std::string& password)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string version = "(unreadable)";
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string text = "DRIVER=" + Braced(driver) + ";UID=" + Braced(user) + ";PWD=" + Braced(password) + ";";
    if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT))) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        char query[] = "SELECT VERSION_NO, VERSION_DATE FROM TBL_DB_VERSION";
        if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(query), SQL_NTS)) &&
            SQL_SUCCEEDED(SQLFetch(stmt))) {
            char no[256] = "", date[64] = "";
            SQLLEN noLength = 0, dateLength = 0;
            SQLGetData(stmt, 1, SQL_C_CHAR, no, sizeof no, &noLength);
            SQLGetData(stmt, 2, SQL_C_CHAR, date, sizeof date, &dateLength);
            version = std::string(noLength == SQL_NULL_DATA ? "NULL" : no) + " (" +
                      (dateLength == SQL_NULL_DATA ? "no date" : date) + ")";
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return version;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: demo_host <update directory> <driver> <user> <password|-> <new version>\n");
        return 64;
    }
    const std::string directory = argv[1], driver = argv[2], user = argv[3], newVersion = argv[5];
    std::string password = argv[4];
    if (password == "-") {
        const char* fromEnv = std::getenv("MORVANE_DEMO_PASSWORD");
        password = fromEnv ? fromEnv : "";
    }

    HMODULE library = LoadLibraryA("Morvane.dll");
    if (!library) {
        std::fprintf(stderr, "Morvane.dll not found (error %lu)\n", GetLastError());
        return 1;
    }
    auto updateNeeded = reinterpret_cast<UpdateNeededFn>(GetProcAddress(library, "UpdateNeeded"));
    auto performUpdate = reinterpret_cast<PerformUpdateFn>(GetProcAddress(library, "PerformUpdate"));
    if (!updateNeeded || !performUpdate) {
        std::fprintf(stderr, "Morvane.dll lacks its exports\n");
        return 1;
    }

    // The demo database is addressed as a type-0 database; the PostgreSQL driver takes host,
    // port and database from the environment and ignores the server node and name.
    std::printf("version before:   %s\n", ReadVersion(driver, user, password).c_str());
    int needed = updateNeeded(directory.c_str(), "demo-node", "DEMO", user.c_str(), password.c_str(),
                              driver.c_str(), "A");
    std::printf("UpdateNeeded  -> %d\n", needed);
    std::fflush(stdout);
    int performed = performUpdate(directory.c_str(), "demo-node", "DEMO", user.c_str(), password.c_str(),
                                  driver.c_str(), "0", newVersion.c_str());
    std::printf("PerformUpdate -> %d\n", performed);
    std::printf("version after:    %s\n", ReadVersion(driver, user, password).c_str());
    needed = updateNeeded(directory.c_str(), "demo-node", "DEMO", user.c_str(), password.c_str(), driver.c_str(), "A");
    std::printf("UpdateNeeded  -> %d\n", needed);
    FreeLibrary(library);
    return performed == 0 && needed == 0 ? 0 : 1;
}
