// A --COPYTABLE of rows (int, varchar(40), numeric(18,4)) through PerformUpdate, the DLL
// called as a host calls it with a script that holds the one directive, against a plain ODBC
// program that does the copy's database work without any window.
//
// Timed, ours: from the call of PerformUpdate until its update window is destroyed, which
// happens at the first dispatch of the call's closing 500 ms wait; so the whole call (window,
// connect, manifest, version read, the script, the copy with both bars, the stamp) but that
// fixed wait and the disconnect after it.
// Timed, plain: SQLAllocHandle of environment and connection and SQLDriverConnect; one
// SELECT of the source columns (a new handle, SQLPrepare, SQLExecute, SQLDescribeCol a
// column); then per row SQLFetch, SQLGetData a column, a new handle, SQLPrepare of the
// INSERT, SQLBindParameter a column (the value as character data of the column's type, as
// the DLL binds it), SQLExecute, SQLFreeHandle; then the stamp UPDATE. Not the disconnect.
// Outside the timing, before each round of either side: the target emptied and the version
// row set back; after it, the target checked against the source and the stamp checked.
//
// Arguments: rows (5000), rounds (7). Limit: the median ratio ours/plain at most 1.20 (aim
// 1.05); exits 1 when over.
#include "bench/win/BenchSupport.h"

namespace {

constexpr SQLUSMALLINT kColumns = 3;

struct Column {
    SQLSMALLINT type = 0, digits = 0;
    SQLULEN size = 0;
    std::string value;
    SQLLEN indicator = 0;
};

void PlainCopy(SQLHDBC dbc)
{
    using namespace bench;
    Statement source(dbc);
    std::string select = AsSent("SELECT id, name, amount FROM bench_src");
    source.Prepare(select, "prepare select");
    source.Execute("execute select");
    Column columns[kColumns];
    for (SQLUSMALLINT n = 1; n <= kColumns; ++n) {
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0, nullable = 0;
        Column& c = columns[n - 1];
        Check(SQLDescribeCol(source.handle, n, name, sizeof name, &nameLength, &c.type, &c.size, &c.digits, &nullable),
              SQL_HANDLE_STMT, source.handle, "describe");
        c.digits = std::max<SQLSMALLINT>(c.digits, 0);
    }
    std::string insert = AsSent("INSERT INTO bench_dst(id, name, amount) VALUES (?, ?, ?)");
    char chunk[8192];
    for (;;) {
        const SQLRETURN rc = SQLFetch(source.handle);
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, source.handle, "fetch");
        for (SQLUSMALLINT n = 1; n <= kColumns; ++n) {
            Column& c = columns[n - 1];
            Check(SQLGetData(source.handle, n, SQL_C_CHAR, chunk, sizeof chunk, &c.indicator), SQL_HANDLE_STMT,
                  source.handle, "get data");
            c.value.assign(c.indicator == SQL_NULL_DATA ? "" : chunk);
        }
        Statement row(dbc);
        row.Prepare(insert, "prepare insert");
        for (SQLUSMALLINT n = 1; n <= kColumns; ++n) {
            Column& c = columns[n - 1];
            if (c.indicator != SQL_NULL_DATA) c.indicator = static_cast<SQLLEN>(c.value.size());
            Check(SQLBindParameter(row.handle, n, SQL_PARAM_INPUT, SQL_C_CHAR, c.type,
                                   std::max<SQLULEN>(c.size, c.value.size()), c.digits, c.value.data(),
                                   static_cast<SQLLEN>(c.value.size()), &c.indicator),
                  SQL_HANDLE_STMT, row.handle, "bind");
        }
        row.Execute("execute insert");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench;
    const int rows = Argument(argc, argv, 1, 5000);
    const int rounds = Argument(argc, argv, 2, 7);
    return Run("bench_copy_table", [&] {
        // Every row arrived with every value: nothing of the source is missing from the target.
        Database db("bench_dst", "SELECT (SELECT count(*) FROM bench_dst) + (SELECT count(*) FROM "
                                 "(SELECT * FROM bench_src EXCEPT SELECT * FROM bench_dst) missing)");
        const char* columns = "(id INTEGER, name VARCHAR(40), amount NUMERIC(18,4))";
        db.sql.Exec("DROP TABLE IF EXISTS bench_src, bench_dst");
        db.sql.Exec(std::string("CREATE TABLE bench_src ") + columns);
        db.sql.Exec(std::string("CREATE TABLE bench_dst ") + columns);
        db.sql.Exec("INSERT INTO bench_src SELECT g, 'name ' || g, g * 1.2345 FROM generate_series(1, " +
                    std::to_string(rows) + ") g");
        const std::string directory =
            UpdateDirectory("copy", {"--COPYTABLE#bench_src=bench_dst#id=id#name=name#amount=amount"});

        const auto ours = [&] { return db.Round(rows, [&] { return TimedPerformUpdate(directory); }); };
        const auto plain = [&] { return db.Round(rows, [&] { return TimedPlainProgram(PlainCopy); }); };
        std::printf("== a --COPYTABLE of %d rows, %d rounds\n", rows, rounds);
        return Compare("copy", rounds, 1.20, 1.05, ours, plain);
    });
}
