// What the Windows benchmarks share: Morvane.dll called as a host calls it and timed up to
// the end of its update window, the plain ODBC programs' connect, statement and stamp, the
// benchmark's own side of the database, and the medians of alternating rounds.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/MorvaneDll.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Positional argument `index` as a positive number, else `fallback`.
inline int Argument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

// --- Plain ODBC ---

// Fails with the handle's first diagnostic text.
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

    void Prepare(std::string& text, const char* what)
    {
        Check(SQLPrepare(handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, handle, what);
    }
    void Execute(const char* what) { Check(SQLExecute(handle), SQL_HANDLE_STMT, handle, what); }

    SQLHSTMT handle = SQL_NULL_HSTMT;
};

// The text a statement reaches the driver with from the DLL: its one line and CR LF.
inline std::string AsSent(const std::string& statement) { return statement + "\r\n"; }

// One statement as the plain programs run it: SQLAllocHandle, SQLPrepare, SQLExecute,
// SQLFreeHandle.
inline void PlainStatement(SQLHDBC dbc, std::string& text)
{
    Statement statement(dbc);
    statement.Prepare(text, "prepare");
    statement.Execute("execute");
}

// A plain program's run, timed from the connect (environment, connection handle,
// SQLDriverConnect) to the end of the stamp UPDATE that follows `work(dbc)`. The disconnect
// after it is not timed: the DLL disconnects only after its window is gone.
template <typename Work>
double TimedPlainProgram(Work&& work)
{
    std::string stamp = AsSent("UPDATE TBL_DB_VERSION SET VERSION_NO = 'V1_0_0_1', VERSION_DATE = TIMESTAMP");
    const Clock::time_point start = Clock::now();
    testsupport::Sql connection;
    const SQLHDBC dbc = connection.Handle();
    work(dbc);
    PlainStatement(dbc, stamp);
    return MillisecondsBetween(start, Clock::now());
}

// --- The DLL ---

// Notes when the call's update window is destroyed: at the first dispatch of the closing
// wait of 500 ms that every exported call keeps. A CBT hook on the calling thread.
class WindowEnd {
public:
    WindowEnd()
    {
        active_ = this;
        hook_ = SetWindowsHookExA(WH_CBT, &Proc, nullptr, GetCurrentThreadId());
        if (!hook_) throw std::runtime_error("cannot hook the thread's windows");
    }
    ~WindowEnd()
    {
        UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    WindowEnd(const WindowEnd&) = delete;
    WindowEnd& operator=(const WindowEnd&) = delete;

    std::optional<Clock::time_point> At() const { return at_; }

private:
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_DESTROYWND && active_ && !active_->at_) {
            const Clock::time_point now = Clock::now();
            wchar_t caption[64] = {};
            if (InternalGetWindowText(reinterpret_cast<HWND>(wParam), caption, 64) &&
                std::wstring(caption) == L"Update Database")
                active_->at_ = now;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline WindowEnd* active_ = nullptr;
    std::optional<Clock::time_point> at_;
    HHOOK hook_ = nullptr;
};

// PerformUpdate of `directory` (database type 0, new version V1_0_0_1) with the login that
// scripts/bench.sh exported, timed from the call to the destruction of its update window:
// the whole call but its fixed closing wait. Fails unless the call succeeded.
inline double TimedPerformUpdate(const std::string& directory)
{
    static const testsupport::Library dll = testsupport::LoadMorvane(MORVANE_DLL);
    const std::string user = testsupport::UserName(), password = testsupport::Password();
    WindowEnd end;
    const Clock::time_point start = Clock::now();
    const int result = dll.PerformUpdate(directory.c_str(), "bench-node", "BENCHDB", user.c_str(), password.c_str(),
                                         testsupport::DriverName(), "0", "V1_0_0_1");
    const Clock::time_point returned = Clock::now();
    if (result != 0) throw std::runtime_error("PerformUpdate of " + directory + " answered " + std::to_string(result));
    if (!end.At()) throw std::runtime_error("PerformUpdate returned without destroying its update window");
    // What follows the window must be the whole closing wait, else the figure holds part of it.
    const double rest = MillisecondsBetween(*end.At(), returned);
    if (rest < 490)
        throw std::runtime_error("the update window went only " + std::to_string(rest) + " ms before the return");
    return MillisecondsBetween(start, *end.At());
}

// "UpdateFiles.ini" in `folder` (ending in "\") listing the one script `file` as V1_0_0_1.
inline void WriteManifest(const std::string& folder, const std::string& file)
{
    testsupport::WriteFile(folder + "UpdateFiles.ini",
                           "[Files_DBType0]\r\nFileCount=1\r\nFile1=" + file + "\r\nFile1_Version=V1_0_0_1\r\n");
}

// A scratch update directory `name` holding the script `statements`, each followed by its
// "//" line; as a host gives it, without the trailing "\".
inline std::string UpdateDirectory(const std::string& name, const std::vector<std::string>& statements)
{
    std::string folder = testsupport::ScratchFolder(name);
    std::string script;
    for (const std::string& statement : statements) script += statement + "\r\n//\r\n";
    testsupport::WriteFile(folder + "script.sql", script);
    WriteManifest(folder, "script.sql");
    folder.pop_back();
    return folder;
}

// --- The benchmark's own side of the database, never timed ---

// The version table as the tests make it (a view whose "timestamp" column the stamp's bare
// TIMESTAMP reads), with its one row before the script's version; `table` is what the rounds
// fill, `count` a query of a count that tells a good round.
class Database {
public:
    Database(std::string table, std::string count) : table_(std::move(table)), count_(std::move(count))
    {
        sql.Exec("DROP VIEW IF EXISTS TBL_DB_VERSION");
        sql.Exec("DROP TABLE IF EXISTS tbl_db_version_base");
        testsupport::CreateVersionTable(sql, {"V1_0_0_0"});
    }

    // One round of either side, `timed()` answering its milliseconds. Before it, untimed: the
    // version row set back and the table emptied; after it: the stamp there and the count at
    // `expected`.
    template <typename Timed>
    double Round(long long expected, Timed&& timed)
    {
        sql.Exec("UPDATE tbl_db_version_base SET VERSION_NO = 'V1_0_0_0', VERSION_DATE = NULL");
        sql.Exec("TRUNCATE " + table_);
        const double ms = timed();
        if (sql.Scalar("SELECT count(*) FROM tbl_db_version_base WHERE VERSION_NO = 'V1_0_0_1' AND "
                       "VERSION_DATE IS NOT NULL") != std::optional<std::string>("1"))
            throw std::runtime_error("the round left no stamp");
        const std::optional<std::string> got = sql.Scalar(count_);
        if (got != std::optional<std::string>(std::to_string(expected)))
            throw std::runtime_error(count_ + " gave " + got.value_or("NULL") + ", not " + std::to_string(expected));
        return ms;
    }

    testsupport::Sql sql;

private:
    std::string table_, count_;
};

// --- Rounds ---

struct Rounds {
    std::vector<double> first, second;
};

// Runs `a` and `b` (each answering its milliseconds) `rounds` times, alternating which goes
// first, and prints each round with `note(a's, b's)`.
template <typename A, typename B, typename Note>
Rounds Alternate(const char* name, int rounds, const char* aName, A&& a, const char* bName, B&& b, Note&& note)
{
    Rounds times;
    for (int round = 1; round <= rounds; ++round) {
        double x = 0, y = 0;
        if (round % 2) {
            x = a();
            y = b();
        } else {
            y = b();
            x = a();
        }
        times.first.push_back(x);
        times.second.push_back(y);
        std::printf("%s round %d: %s %.1f ms, %s %.1f ms%s\n", name, round, aName, x, bName, y, note(x, y).c_str());
        std::fflush(stdout);
    }
    return times;
}

inline std::string RatioNote(double ours, double plain)
{
    char text[32];
    std::snprintf(text, sizeof text, ", ratio %.3f", ours / plain);
    return text;
}

// One run of each side not counted (the first call loads what the later ones find loaded),
// then the alternating rounds; prints the medians and answers whether the median of the
// rounds' ratios ours/plain is within `limit`.
template <typename Ours, typename Plain>
bool Compare(const char* name, int rounds, double limit, double aim, Ours&& ours, Plain&& plain)
{
    const double warmOurs = ours(), warmPlain = plain();
    std::printf("%s warm-up (not counted): ours %.1f ms, plain %.1f ms\n", name, warmOurs, warmPlain);
    const Rounds times = Alternate(name, rounds, "ours", ours, "plain", plain, RatioNote);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < times.first.size(); ++i) ratios.push_back(times.first[i] / times.second[i]);
    const double ratio = Median(ratios);
    std::printf("%s: median ours %.1f ms, median plain %.1f ms, median ratio %.3f (limit %.2f, aim %.2f) %s\n", name,
                Median(times.first), Median(times.second), ratio, limit, aim, ratio <= limit ? "ok" : "OVER");
    std::fflush(stdout);
    return ratio <= limit;
}

// Runs a benchmark's main part and turns a failure into its message and exit code 2.
template <typename Main>
int Run(const char* program, Main&& main)
{
    try {
        return main() ? 0 : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", program, failure.what());
        return 2;
    }
}

}  // namespace bench
