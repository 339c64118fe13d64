// What the Windows benchmarks share: the update window connected the way an exported call
// connects it, plain ODBC calls on the same connection, a clock, and the median of ratios.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/FMain.h"

namespace bench {

inline std::string Env(const char* name)
{
    char buffer[4096];
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// A window of database type 0 with the login that scripts/bench.sh exported, connected.
// psqlODBC takes host, port and database from PGHOST, PGPORT and PGDATABASE.
inline std::unique_ptr<updater::TFrmMain> ConnectedWindow()
{
    auto form = std::make_unique<updater::TFrmMain>();
    form->FServerNode = Env("PGHOST");
    form->FServerDB = Env("PGDATABASE");
    form->FUserName = Env("PGUSER");
    form->FPassword = Env("PGPASSWORD");
    form->FDriver = "PostgreSQL ANSI";
    form->InitDBAndConnect();
    return form;
}

// Fails with the statement handle's first diagnostic text.
inline void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(state) + " " +
                             reinterpret_cast<char*>(text));
}

// A plain statement handle on a connection, freed with the object.
class Statement {
public:
    explicit Statement(SQLHDBC dbc) { Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle), SQL_HANDLE_DBC, dbc, "alloc"); }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT handle = SQL_NULL_HSTMT;
};

// Set-up statements of the benchmark itself, not measured.
inline void Exec(SQLHDBC dbc, const std::string& text)
{
    Statement s(dbc);
    Check(SQLExecDirect(s.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, s.handle, text.c_str());
}

template <typename F>
double Milliseconds(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline int Argument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

// Runs both sides `rounds` times, alternating which goes first, prints each round and the
// medians, and answers whether the median ratio ours/plain is within `limit` (a limit of 0:
// figures for reading only).
template <typename Ours, typename Plain>
bool Compare(const char* name, int rounds, double limit, Ours&& ours, Plain&& plain)
{
    std::vector<double> ratios, oursTimes, plainTimes;
    for (int round = 1; round <= rounds; ++round) {
        double o = 0, p = 0;
        if (round % 2) {
            o = ours();
            p = plain();
        } else {
            p = plain();
            o = ours();
        }
        oursTimes.push_back(o);
        plainTimes.push_back(p);
        ratios.push_back(o / p);
        std::printf("%s round %d: ours %.0f ms, plain %.0f ms, ratio %.3f\n", name, round, o, p, o / p);
        std::fflush(stdout);
    }
    const double ratio = Median(ratios);
    if (limit > 0)
        std::printf("%s: median ours %.0f ms, median plain %.0f ms, median ratio %.3f (limit %.2f) %s\n", name,
                    Median(oursTimes), Median(plainTimes), ratio, limit, ratio <= limit ? "ok" : "OVER");
    else
        std::printf("%s: median %.0f ms against %.0f ms, median ratio %.3f\n", name, Median(oursTimes),
                    Median(plainTimes), ratio);
    std::fflush(stdout);
    return limit <= 0 || ratio <= limit;
}

}  // namespace bench
