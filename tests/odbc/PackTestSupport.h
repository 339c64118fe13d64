// Helpers of the ODBC layer's tests under Wine: connections and statements made through the
// layer under test, and the driver manager's trace of a test's own set-up.
#pragma once

#include <windows.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "odbc/DataSet.h"
#include "odbc/Hdbc.h"
#include "tests/support/TestDb.h"

namespace packtest {

// The settings the update window gives a connection of database type 0. psqlODBC ignores the
// two attributes and takes host, port and database from the environment.
inline void Configure(odbc::THdbc& hdbc, const std::string& password = testsupport::Password())
{
    hdbc.DataSource.clear();
    hdbc.Attributes.Clear();
    hdbc.Attributes.Add("ServerNode=" + testsupport::Env("PGHOST"));
    hdbc.Attributes.Add("ServerDB=" + testsupport::DatabaseName());
    hdbc.Driver = testsupport::DriverName();
    hdbc.UserName = testsupport::UserName();
    hdbc.Password = password;
}

inline std::unique_ptr<odbc::TOEQuery> Query(odbc::THdbc& hdbc, const std::string& text)
{
    auto query = std::make_unique<odbc::TOEQuery>();
    query->hDbc = &hdbc;
    query->Cached = true;
    query->SQL.Add(text);
    return query;
}

// One statement without a result set, as the updater runs one.
inline void Exec(odbc::THdbc& hdbc, const std::string& text)
{
    auto query = Query(hdbc, text);
    query->ExecSQL();
    query->Close();
}

// The first column of the first row.
inline std::string Scalar(odbc::THdbc& hdbc, const std::string& text)
{
    auto query = Query(hdbc, text);
    query->Open();
    return query->Eof() ? std::string("(no row)") : query->Fields(0).AsString();
}

// unixODBC's trace of the test's own driver-manager set-up (ODBCSYSINI), whose trace file
// MORVANE_ODBC_TRACE names, from the moment this object is made.
class TraceLog {
public:
    TraceLog() : start_(Content().size()) {}

    std::string Read() const { return Content().substr(start_); }

    // The texts the trace shows as `key = [...][length ...` in order: "Str In" for the
    // connection texts of SQLDriverConnect, "SQL" for the statements of SQLPrepare.
    std::vector<std::string> Values(const std::string& key) const
    {
        const std::string text = Read();
        const std::string open = "\t" + key + " = [";
        const std::string close = "][length = ";
        std::vector<std::string> values;
        for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
            at += open.size();
            const std::size_t end = text.find(close, at);
            if (end == std::string::npos) break;
            values.push_back(text.substr(at, end - at));
            at = end;
        }
        return values;
    }

    // How many calls of an ODBC function the trace shows, e.g. "SQLDriverConnect".
    int Calls(const std::string& function) const
    {
        const std::string text = Read();
        const std::string entry = "[" + function + ".c]";
        int calls = 0;
        for (std::size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1))
            if (text.compare(text.find('\n', at) + 1, 8, "\t\tEntry:") == 0) ++calls;
        return calls;
    }

    // The ODBC functions called, in order; SQLFreeStmt with its option and SQLSetStmtAttr
    // with its attribute, as the trace writes them: "SQLFreeStmt 0" (SQL_CLOSE),
    // "SQLSetStmtAttr SQL_ATTR_CONCURRENCY".
    std::vector<std::string> Sequence() const
    {
        std::istringstream lines(Read());
        std::vector<std::string> calls;
        std::string line, function;
        bool entry = false;
        while (std::getline(lines, line)) {
            if (line.rfind("[ODBC][", 0) == 0) {
                const std::size_t end = line.rfind(".c][");
                function = line.substr(line.rfind('[', end) + 1, end - line.rfind('[', end) - 1);
                entry = false;
            } else if (line == "\t\tEntry:") {
                calls.push_back(function);
                entry = true;
            } else if (entry) {
                for (const char* detail : {"\t\t\tOption = ", "\t\t\tAttribute = "})
                    if (line.rfind(detail, 0) == 0) calls.back() += " " + line.substr(std::string(detail).size());
            }
        }
        return calls;
    }

private:
    static std::string Content()
    {
        const std::string unixPath = testsupport::Env("MORVANE_ODBC_TRACE");
        if (unixPath.empty()) throw std::runtime_error("MORVANE_ODBC_TRACE is not set for this test");
        std::string path = "Z:" + unixPath;
        for (char& c : path)
            if (c == '/') c = '\\';
        std::ifstream file(path, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    std::size_t start_;
};

}  // namespace packtest
