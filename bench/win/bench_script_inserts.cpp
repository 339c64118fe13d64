// A script of single-row INSERTs through PerformUpdate, the DLL called as a host calls it,
// against a plain ODBC program that does the same database work without any window.
//
// Timed, ours: from the call of PerformUpdate until its update window is destroyed, which
// happens at the first dispatch of the call's closing 500 ms wait; so the whole call (window,
// connect, manifest, version read, the script read, cut and run with both bars, the stamp)
// but that fixed wait and the disconnect after it.
// Timed, plain: SQLAllocHandle of environment and connection and SQLDriverConnect; then per
// statement SQLAllocHandle, SQLPrepare, SQLExecute, SQLFreeHandle (the texts already in
// memory, each as the DLL sends it); then the stamp UPDATE the same way. Not the disconnect.
// Outside the timing, before each round of either side: the target table emptied and the
// version row set back; after it, the rows and the stamp checked.
//
// Arguments: statements (5000), rounds (7). Limit: the median ratio ours/plain at most 1.15
// (aim 1.05); exits 1 when over.
#include "bench/win/BenchSupport.h"

int main(int argc, char** argv)
{
    using namespace bench;
    const int count = Argument(argc, argv, 1, 5000);
    const int rounds = Argument(argc, argv, 2, 7);
    return Run("bench_script_inserts", [&] {
        Database db("bench_insert", "SELECT count(*) FROM bench_insert");
        db.sql.Exec("DROP TABLE IF EXISTS bench_insert");
        db.sql.Exec("CREATE TABLE bench_insert (id INTEGER, name VARCHAR(40))");
        std::vector<std::string> statements, sent;
        for (int i = 1; i <= count; ++i) {
            statements.push_back("INSERT INTO bench_insert VALUES (" + std::to_string(i) + ", 'name " +
                                 std::to_string(i) + "')");
            sent.push_back(AsSent(statements.back()));
        }
        const std::string directory = UpdateDirectory("inserts", statements);

        const auto ours = [&] { return db.Round(count, [&] { return TimedPerformUpdate(directory); }); };
        const auto plain = [&] {
            return db.Round(count, [&] {
                return TimedPlainProgram([&](SQLHDBC dbc) {
                    for (std::string& text : sent) PlainStatement(dbc, text);
                });
            });
        };
        std::printf("== a script of %d single-row INSERTs, %d rounds\n", count, rounds);
        return Compare("script", rounds, 1.15, 1.05, ours, plain);
    });
}
