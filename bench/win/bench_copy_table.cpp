// Rows copied by TFrmMain::CopyTable against a plain ODBC program that does the per-row work
// the directive requires: the source read through one SELECT, and for each row a new
// statement handle, SQLPrepare of the INSERT, one SQLBindParameter per column (character
// data of the column's SQL type, as the copy binds), SQLExecute, SQLFreeHandle, and the upper
// bar advanced and repainted. Both on the same connection, the same types. Goal: ours at
// most 1.10 times the plain program (median of the rounds).
//
// Under Wine each step of the bar is a round of requests to the Wine server, which costs
// about as much as the ODBC work of a row; so the figures of the plain program without the
// bar, and of the bar alone, are printed too, for reading.
//
// Arguments: rows (10000), rounds (5), "shown" to show the update window, whose bar then
// paints after each row. Exits 1 when over the goal.
#include <cstring>

#include "bench/win/BenchSupport.h"

namespace {

const char kColumns[] = "(id INTEGER, name VARCHAR(40), amount NUMERIC(18,4), stamp TIMESTAMP)";
const char kDirective[] = " --COPYTABLE#bench_src=bench_dst#id=id#name=name#amount=amount#stamp=stamp";

struct Column {
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    std::string value;
    SQLLEN indicator = 0;
};

// The copy in plain ODBC; `bar`, when given, goes as the directive moves it.
void PlainCopy(SQLHDBC dbc, vcl::TProgressBar* bar)
{
    using namespace bench;
    Statement source(dbc);
    SQLSetStmtAttr(source.handle, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(source.handle, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    std::string select = "SELECT id, name, amount, stamp FROM bench_src\r\n";
    Check(SQLPrepare(source.handle, reinterpret_cast<SQLCHAR*>(select.data()), SQL_NTS), SQL_HANDLE_STMT,
          source.handle, "prepare select");
    Check(SQLExecute(source.handle), SQL_HANDLE_STMT, source.handle, "execute select");
    std::vector<Column> columns(4);
    for (SQLUSMALLINT n = 1; n <= 4; ++n) {
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0;
        Column& c = columns[n - 1];
        Check(SQLDescribeCol(source.handle, n, name, sizeof name, &nameLength, &c.type, &c.size, &c.digits, &c.nullable),
              SQL_HANDLE_STMT, source.handle, "describe");
    }
    if (bar) {
        SQLLEN count = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, source.handle, 0, SQL_DIAG_CURSOR_ROW_COUNT, &count, SQL_IS_INTEGER, nullptr);
        bar->SetPosition(0);
        bar->SetMax(static_cast<int>(count));
    }
    std::string insert = "INSERT INTO bench_dst(id, name, amount, stamp) VALUES (?, ?, ?, ?)\r\n";
    char chunk[8192];
    for (;;) {
        const SQLRETURN rc = SQLFetch(source.handle);
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, source.handle, "fetch");
        for (SQLUSMALLINT n = 1; n <= 4; ++n) {
            Column& c = columns[n - 1];
            SQLLEN indicator = 0;
            Check(SQLGetData(source.handle, n, SQL_C_CHAR, chunk, sizeof chunk, &indicator), SQL_HANDLE_STMT,
                  source.handle, "get data");
            c.indicator = indicator;
            c.value.assign(indicator == SQL_NULL_DATA ? "" : chunk);
        }
        Statement row(dbc);
        Check(SQLPrepare(row.handle, reinterpret_cast<SQLCHAR*>(insert.data()), SQL_NTS), SQL_HANDLE_STMT,
              row.handle, "prepare insert");
        for (SQLUSMALLINT n = 1; n <= 4; ++n) {
            Column& c = columns[n - 1];
            if (c.indicator != SQL_NULL_DATA) c.indicator = static_cast<SQLLEN>(c.value.size());
            Check(SQLBindParameter(row.handle, n, SQL_PARAM_INPUT, SQL_C_CHAR, c.type,
                                   std::max<SQLULEN>(c.size, c.value.size()), std::max<SQLSMALLINT>(c.digits, 0),
                                   c.value.data(), static_cast<SQLLEN>(c.value.size()), &c.indicator),
                  SQL_HANDLE_STMT, row.handle, "bind");
        }
        Check(SQLExecute(row.handle), SQL_HANDLE_STMT, row.handle, "execute insert");
        if (bar) {
            bar->SetPosition(bar->Position() + 1);
            bar->Repaint();
        }
    }
    if (bar) bar->SetPosition(0);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench;
    const int rows = Argument(argc, argv, 1, 10000);
    const int rounds = Argument(argc, argv, 2, 5);
    const bool shown = argc > 3 && std::strcmp(argv[3], "shown") == 0;
    try {
        auto form = ConnectedWindow();
        if (shown) form->Show();
        const SQLHDBC dbc = form->HdbcSapDB.Handle();
        Exec(dbc, "DROP TABLE IF EXISTS bench_src, bench_dst");
        Exec(dbc, std::string("CREATE TABLE bench_src ") + kColumns);
        Exec(dbc, std::string("CREATE TABLE bench_dst ") + kColumns);
        Exec(dbc, "INSERT INTO bench_src SELECT g, 'name ' || g, g * 1.2345, "
                  "timestamp '2024-01-01 00:00:00' + g * interval '1 second' FROM generate_series(1, " +
                      std::to_string(rows) + ") g");

        const auto ours = [&] {
            Exec(dbc, "TRUNCATE bench_dst");
            return Milliseconds([&] { form->CopyTable(kDirective); });
        };
        const auto plain = [&] {
            Exec(dbc, "TRUNCATE bench_dst");
            return Milliseconds([&] { PlainCopy(dbc, &form->ProgressBarInsert); });
        };
        const auto plainWithoutBar = [&] {
            Exec(dbc, "TRUNCATE bench_dst");
            return Milliseconds([&] { PlainCopy(dbc, nullptr); });
        };
        const char* name = shown ? "copy_table (window shown)" : "copy_table";
        const bool ok = Compare(name, rounds, 1.10, ours, plain);
        Compare("  for reading: ours against the plain program without the bar", rounds, 0, ours, plainWithoutBar);
        const double barAlone = Milliseconds([&] {
            vcl::TProgressBar& bar = form->ProgressBarInsert;
            bar.SetPosition(0);
            bar.SetMax(rows);
            for (int row = 0; row < rows; ++row) {
                bar.SetPosition(bar.Position() + 1);
                bar.Repaint();
            }
            bar.SetPosition(0);
        });
        std::printf("  for reading: the bar's steps alone for %d rows: %.0f ms\n", rows, barAlone);
        Exec(dbc, "DROP TABLE bench_src, bench_dst");
        vcl::TForm::Release(std::move(form));
        updater::Delay(50);
        return ok ? 0 : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_copy_table: %s\n", failure.what());
        return 2;
    }
}
