// Single-row INSERTs through TFrmMain::ExecuteStatement against a plain ODBC loop that does
// SQLPrepare and SQLExecute for each statement, on the same connection, with the same texts
// as the driver receives them. Goal: ours at most 1.10 times the plain loop (median of the
// rounds). Arguments: statements per round (10000), rounds (7). Exits 1 when over.
#include "bench/win/BenchSupport.h"

int main(int argc, char** argv)
{
    using namespace bench;
    const int count = Argument(argc, argv, 1, 10000);
    const int rounds = Argument(argc, argv, 2, 7);
    try {
        auto form = ConnectedWindow();
        const SQLHDBC dbc = form->HdbcSapDB.Handle();
        Exec(dbc, "DROP TABLE IF EXISTS bench_insert");
        Exec(dbc, "CREATE TABLE bench_insert (id INTEGER, name VARCHAR(40))");
        std::vector<std::string> texts;
        for (int i = 1; i <= count; ++i)
            texts.push_back("INSERT INTO bench_insert VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) + "')");

        const auto ours = [&] {
            Exec(dbc, "TRUNCATE bench_insert");
            return Milliseconds([&] {
                for (const std::string& text : texts) form->ExecuteStatement(text);
            });
        };
        // The query sends its one line followed by CR LF; so does the plain loop.
        std::vector<std::string> sent;
        for (const std::string& text : texts) sent.push_back(text + "\r\n");
        const auto plain = [&] {
            Exec(dbc, "TRUNCATE bench_insert");
            Statement statement(dbc);
            return Milliseconds([&] {
                for (std::string& text : sent) {
                    Check(SQLPrepare(statement.handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS),
                          SQL_HANDLE_STMT, statement.handle, "prepare");
                    Check(SQLExecute(statement.handle), SQL_HANDLE_STMT, statement.handle, "execute");
                }
            });
        };
        const bool ok = Compare("execute_statement", rounds, 1.10, ours, plain);
        Exec(dbc, "DROP TABLE bench_insert");
        vcl::TForm::Release(std::move(form));
        updater::Delay(50);
        return ok ? 0 : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_execute_statement: %s\n", failure.what());
        return 2;
    }
}
