// The table-copy directive through the update window (TFrmMain::CopyTable) against
// PostgreSQL: the statements built from a directive, the rows copied, the upper bar, and what
// each kind of faulty directive fails with.
//
// Cutting the directive (TVultStringList) has its own tests in VultStringListTest.cpp, the
// record count's three roads and exact value copies field -> parameter are shown in
// tests/odbc/DataSetTest.cpp; the values through the directive in CopyValuesTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "tests/odbc/PackTestSupport.h"
#include "tests/updater/BarWatch.h"
#include "tests/updater/ServerLog.h"
#include "tests/updater/WindowTestSupport.h"

using namespace testsupport;
using packtest::TraceLog;

namespace {

class CopyTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FreshDatabase(); }

    void SetUp() override
    {
        sql_.Exec("DROP SCHEMA public CASCADE");
        sql_.Exec("CREATE SCHEMA public");
        sql_.Exec("CREATE TABLE T_CLIENT (ID INTEGER, NAME VARCHAR(20))");
        sql_.Exec("INSERT INTO T_CLIENT VALUES (1, 'Anna'), (2, 'Bert'), (3, 'Carl')");
        sql_.Exec("CREATE TABLE T_CUSTOMER (ID INTEGER, NAME VARCHAR(20))");
        sql_.Exec("CREATE TABLE OLD_T (A INTEGER, B VARCHAR(20))");
        sql_.Exec("INSERT INTO OLD_T VALUES (1, 'Anna'), (2, 'Bert'), (3, 'Carl')");
        sql_.Exec("CREATE TABLE NEW_T (X INTEGER, Y VARCHAR(20))");
        // The copy runs while the window is shown; its bar paints only then.
        form_ = MakeWindow();
        form_->InitDBAndConnect();
        form_->Show();
        updater::Delay(20);
        pid_ = OtherBackendPid(sql_);
    }

    void TearDown() override { ReleaseAndDispatch(std::move(form_)); }

    // A table's rows as "a:b" in order, "-" for NULL.
    std::string Rows(const std::string& query)
    {
        std::string text;
        for (const Row& row : sql_.Rows(query)) {
            if (!text.empty()) text += ",";
            for (std::size_t i = 0; i < row.size(); ++i) text += (i ? ":" : "") + row[i].value_or("-");
        }
        return text;
    }

    vcl::TProgressBar& Bar() { return form_->ProgressBarInsert; }

    Sql sql_;
    std::unique_ptr<updater::TFrmMain> form_;
    int pid_ = 0;
};

std::vector<std::string> Times(int count, const std::string& text) { return std::vector<std::string>(count, text); }

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- Copies that work ---

TEST_F(CopyTableTest, WorkedExamplesCopyEveryRowAndTheBarCountsThem)
{
    struct Case {
        const char* what;
        std::string directive;
        std::string select;        // as the driver receives it
        std::string insert;        // as the driver receives it
        std::string serverInsert;  // as the server receives it
        std::string target;
    } cases[] = {
        {"first example", " --COPYTABLE#T_CLIENT=T_CUSTOMER#ID=ID#NAME=NAME", "SELECT ID, NAME FROM T_CLIENT\r\n",
         "INSERT INTO T_CUSTOMER(ID, NAME) VALUES (?, ?)\r\n", "INSERT INTO T_CUSTOMER(ID, NAME) VALUES ($1, $2)\r\n",
         "SELECT ID, NAME FROM T_CUSTOMER ORDER BY ID"},
        {"second example", " --COPYTABLE # OLD_T = NEW_T # A= X #B=Y", "SELECT A, B FROM OLD_T \r\n",
         "INSERT INTO  NEW_T( X, Y) VALUES (?, ?)\r\n", "INSERT INTO  NEW_T( X, Y) VALUES ($1, $2)\r\n",
         "SELECT X, Y FROM NEW_T ORDER BY X"},
        {"keyword in lower case with text behind it", " --copytable of the clients#T_CLIENT=T_CUSTOMER#ID=ID#NAME=NAME",
         "SELECT ID, NAME FROM T_CLIENT\r\n", "INSERT INTO T_CUSTOMER(ID, NAME) VALUES (?, ?)\r\n",
         "INSERT INTO T_CUSTOMER(ID, NAME) VALUES ($1, $2)\r\n", "SELECT ID, NAME FROM T_CUSTOMER ORDER BY ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql_.Exec("TRUNCATE T_CUSTOMER, NEW_T");
        Bar().SetMax(50);
        Bar().SetPosition(7);
        TraceLog trace;
        ServerLog server;
        std::vector<std::string> paints;
        {
            // At each painting of the bar: the rows the target holds at that moment.
            BarWatch watch(Bar().Handle(), [&] {
                return sql_.Scalar("SELECT (SELECT count(*) FROM T_CUSTOMER) + (SELECT count(*) FROM NEW_T)")
                    .value_or("?");
            });

            form_->CopyTable(c.directive);

            EXPECT_EQ(watch.positionsSet, (std::vector<int>{0, 1, 2, 3, 0}));
            EXPECT_EQ(watch.maximaSet, std::vector<int>{3});
            paints = watch.paints;
        }
        // Each position was painted while the target held that many rows (the bar also
        // paints on a change of position, so each shows more than once).
        paints.erase(std::unique(paints.begin(), paints.end()), paints.end());
        EXPECT_EQ(paints, (std::vector<std::string>{"0:0", "1:1", "2:2", "3:3", "0:3"}));
        EXPECT_EQ(Bar().Position(), 0);
        EXPECT_EQ(Bar().Max(), 3);

        // Drop what the watch's own queries added to the trace: they went by SQLExecDirect.
        std::vector<std::string> prepared;
        for (const std::string& sent : trace.Values("SQL"))
            if (sent.rfind("SELECT (SELECT count(*)", 0) != 0) prepared.push_back(sent);
        EXPECT_EQ(prepared, Concat({c.select}, Times(3, c.insert)));
        EXPECT_EQ(trace.Calls("SQLPrepare"), 4);  // each row's INSERT prepared anew
        EXPECT_EQ(server.Statements(pid_), Concat({c.select}, Times(3, c.serverInsert)));
        EXPECT_EQ(Rows(c.target), "1:Anna,2:Bert,3:Carl");
    }
}

// A row costs the calls of a plain copy: its fetch, SQLGetData a column, and a new handle,
// SQLPrepare, SQLBindParameter a column, SQLExecute and SQLFreeHandle for its INSERT.
TEST_F(CopyTableTest, EachRowMakesTheCallsOfAPlainCopy)
{
    const std::vector<std::string> open{"SQLAllocHandle", "SQLPrepare", "SQLExecute", "SQLNumResultCols",
                                        "SQLDescribeCol", "SQLDescribeCol"};
    const std::vector<std::string> fetch{"SQLFetch", "SQLGetData", "SQLGetData"};
    const std::vector<std::string> count{"SQLGetDiagField"};
    const std::vector<std::string> insert{"SQLAllocHandle", "SQLPrepare", "SQLBindParameter", "SQLBindParameter",
                                          "SQLExecute",     "SQLFreeHandle"};
    const std::vector<std::string> end{"SQLFetch", "SQLFreeStmt 0", "SQLFreeHandle"};  // 0: SQL_CLOSE
    std::vector<std::string> expected = Concat(Concat(open, fetch), count);
    for (int row = 1; row <= 3; ++row) expected = Concat(Concat(expected, insert), row < 3 ? fetch : end);
    TraceLog trace;

    form_->CopyTable(" --COPYTABLE#T_CLIENT=T_CUSTOMER#ID=ID#NAME=NAME");

    EXPECT_EQ(trace.Sequence(), expected);
    EXPECT_EQ(Rows("SELECT ID, NAME FROM T_CUSTOMER ORDER BY ID"), "1:Anna,2:Bert,3:Carl");
}

TEST_F(CopyTableTest, DirectiveOverSeveralScriptLinesWorksLikeTheOneLineForm)
{
    const std::string folder = ScratchFolder("copy_lines");
    WriteFile(folder + "copy.sql", "--COPYTABLE # OLD_T = NEW_T\r\n# A= X\r\n#B=Y\r\n//\r\n");
    TraceLog trace;
    form_->RunScriptFile(folder + "copy.sql");
    EXPECT_EQ(trace.Values("SQL"), Concat({"SELECT A, B FROM OLD_T \r\n"},
                                          Times(3, "INSERT INTO  NEW_T( X, Y) VALUES (?, ?)\r\n")));
    EXPECT_EQ(Rows("SELECT X, Y FROM NEW_T ORDER BY X"), "1:Anna,2:Bert,3:Carl");
    EXPECT_EQ(Bar().Position(), 0);
}

TEST_F(CopyTableTest, EmptySourceTablePreparesNoInsertAndLeavesTargetNamesUnchecked)
{
    sql_.Exec("CREATE TABLE T_EMPTY (ID INTEGER)");
    Bar().SetMax(50);
    Bar().SetPosition(7);
    TraceLog trace;
    BarWatch watch(Bar().Handle());

    EXPECT_NO_THROW(form_->CopyTable(" --COPYTABLE#T_EMPTY=NO_SUCH_TABLE#ID=NO_SUCH_COLUMN"));

    EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{"SELECT ID FROM T_EMPTY\r\n"});
    EXPECT_EQ(watch.positionsSet, std::vector<int>{0});  // 0 once: told only what changes
    EXPECT_EQ(watch.maximaSet, std::vector<int>{0});
    EXPECT_EQ(Bar().Position(), 0);
    EXPECT_EQ(Bar().Max(), 0);
}

// --- Faulty directives ---

enum class Failure { StringList, DataSet, Express, Driver };

struct FailureCase {
    const char* what;
    std::string directive;
    Failure failure;
    std::string message;             // exact; for the driver's failures its start
    std::vector<std::string> sent;   // SQLPrepare texts, in order
    int barMax, barPosition;         // 50 and 7: untouched
    const char* target;              // the targets' rows afterwards
};

TEST_F(CopyTableTest, FaultyDirectivesFailWithTheirOwnClassAndText)
{
    sql_.Exec("CREATE TABLE T_LIMITED (ID INTEGER CHECK (ID < 3), NAME VARCHAR(20))");
    sql_.Exec("CREATE VIEW T_BROKEN AS SELECT 1 / (3 - g) AS ID FROM generate_series(1, 5) g");
    sql_.Exec("CREATE TABLE T_DOLLAR (A$B INTEGER)");
    sql_.Exec("INSERT INTO T_DOLLAR VALUES (1)");
    sql_.Exec("CREATE TABLE T_EMPTY (ID INTEGER)");
    const FailureCase cases[] = {
        {"keyword alone", " --COPYTABLE", Failure::StringList, "Listenindex \xFC" "berschreitet das Maximum (0)", {}, 50,
         7, ""},
        {"keyword and a last #", " --COPYTABLE#", Failure::StringList,
         "Listenindex \xFC" "berschreitet das Maximum (0)", {}, 50, 7, ""},
        {"# followed by blanks: an empty table piece", " --COPYTABLE#  \t", Failure::Driver, "ERROR: syntax error",
         {"SELECT  FROM \r\n"}, 50, 7, ""},
        {"table piece without =", " --COPYTABLE#T_CLIENT#ID=ID", Failure::Driver, "ERROR: syntax error",
         {"SELECT ID FROM \r\n"}, 50, 7, ""},
        {"two # in a row", " --COPYTABLE#T_CLIENT=T_CUSTOMER#ID=ID##NAME=NAME", Failure::Driver,
         "ERROR: syntax error", {"SELECT ID, , NAME FROM T_CLIENT\r\n"}, 50, 7, ""},
        {"# and a blank at the end: an empty column piece", " --COPYTABLE#T_CLIENT=T_CUSTOMER#ID=ID# ",
         Failure::Driver, "ERROR: syntax error", {"SELECT ID,  FROM T_CLIENT\r\n"}, 50, 7, ""},
        // PostgreSQL takes an empty select list; psqlODBC refuses the first fetch of its
        // result, rows or none.
        {"no column piece", " --COPYTABLE#T_CLIENT=T_CUSTOMER", Failure::Driver,
         "Bindings were not allocated properly.", {"SELECT  FROM T_CLIENT\r\n"}, 50, 7, ""},
        {"no column piece, source without rows", " --COPYTABLE#T_EMPTY=T_CUSTOMER", Failure::Driver,
         "Bindings were not allocated properly.", {"SELECT  FROM T_EMPTY\r\n"}, 50, 7, ""},
        {"column piece without =", " --COPYTABLE#T_CLIENT=T_CUSTOMER#ID=ID#NAME", Failure::Driver,
         "ERROR: syntax error", {"SELECT ID,  FROM T_CLIENT\r\n"}, 50, 7, ""},
        {"missing source table", " --COPYTABLE#T_NONE=T_CUSTOMER#ID=ID", Failure::Driver,
         "ERROR: relation \"t_none\" does not exist", {"SELECT ID FROM T_NONE\r\n"}, 50, 7, ""},
        {"missing source column", " --COPYTABLE#T_CLIENT=T_CUSTOMER#NOPE=ID", Failure::Driver,
         "ERROR: column \"nope\" does not exist", {"SELECT NOPE FROM T_CLIENT\r\n"}, 50, 7, ""},
        {"source column twice, in different case", " --COPYTABLE#T_CLIENT=T_CUSTOMER#id=ID#ID=NAME", Failure::DataSet,
         "Komponente mit der Bezeichnung id existiert bereits", {"SELECT id, ID FROM T_CLIENT\r\n"}, 50, 7, ""},
        // With psqlODBC the whole result is read when the query opens, so a row the server
        // cannot compute fails the opening and never a later fetch.
        {"a source row the server cannot compute", " --COPYTABLE#T_BROKEN=T_CUSTOMER#ID=ID", Failure::Driver,
         "ERROR: division by zero", {"SELECT ID FROM T_BROKEN\r\n"}, 50, 7, ""},
        {"source name starting with a character no marker holds", " --COPYTABLE#T_CLIENT=T_CUSTOMER#\"id\"=ID",
         Failure::Express, "Invalid parameter token in SQL statement.", {"SELECT \"id\" FROM T_CLIENT\r\n"}, 3, 0, ""},
        {"source name with such a character further on", " --COPYTABLE#T_DOLLAR=T_CUSTOMER#A$B=ID", Failure::DataSet,
         "Parameter 'A$B' nicht gefunden",
         {"SELECT A$B FROM T_DOLLAR\r\n", "INSERT INTO T_CUSTOMER(ID) VALUES (?$B)\r\n"}, 1, 0, ""},
        {"blank before a column piece's =", " --COPYTABLE#T_CLIENT=T_CUSTOMER#ID =ID#NAME=NAME", Failure::DataSet,
         "Das Feld 'ID ' wurde nicht gefunden",
         {"SELECT ID , NAME FROM T_CLIENT\r\n", "INSERT INTO T_CUSTOMER(ID, NAME) VALUES (? , ?)\r\n"}, 3, 0, ""},
        {"missing target table", " --COPYTABLE#T_CLIENT=T_NONE#ID=ID", Failure::Driver,
         "ERROR: relation \"t_none\" does not exist",
         {"SELECT ID FROM T_CLIENT\r\n", "INSERT INTO T_NONE(ID) VALUES (?)\r\n"}, 3, 0, ""},
        {"missing target column", " --COPYTABLE#T_CLIENT=T_CUSTOMER#ID=NOPE", Failure::Driver,
         "ERROR: column \"nope\" of relation \"t_customer\" does not exist",
         {"SELECT ID FROM T_CLIENT\r\n", "INSERT INTO T_CUSTOMER(NOPE) VALUES (?)\r\n"}, 3, 0, ""},
        {"a row the server refuses after two went in", " --COPYTABLE#T_CLIENT=T_LIMITED#ID=ID#NAME=NAME",
         Failure::Driver, "ERROR: new row for relation \"t_limited\" violates check constraint",
         Concat({"SELECT ID, NAME FROM T_CLIENT\r\n"}, Times(3, "INSERT INTO T_LIMITED(ID, NAME) VALUES (?, ?)\r\n")), 3,
         2, "1:Anna,2:Bert"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        sql_.Exec("TRUNCATE T_CUSTOMER, T_LIMITED");
        Bar().SetMax(50);
        Bar().SetPosition(7);
        TraceLog trace;
        ServerLog server;
        Failure failed{};
        std::string message;
        try {
            form_->CopyTable(c.directive);
            ADD_FAILURE() << "copied";
            continue;
        } catch (const odbc::EODBC& failure) {
            failed = Failure::Driver;
            message = failure.Message();
            EXPECT_EQ(message, failure.Records().at(0).message);
            message = message.substr(0, c.message.size());
        } catch (const odbc::EODBCExpress& failure) {
            failed = Failure::Express;
            EXPECT_EQ(typeid(failure), typeid(odbc::EODBCExpress));
            message = failure.Message();
        } catch (const vcl::EDatabaseError& failure) {
            failed = Failure::DataSet;
            EXPECT_EQ(typeid(failure), typeid(vcl::EDatabaseError));
            message = failure.Message();
        } catch (const vcl::EStringListError& failure) {
            failed = Failure::StringList;
            message = failure.Message();
        }
        EXPECT_EQ(failed, c.failure);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(trace.Values("SQL"), c.sent);
        if (c.sent.empty()) {
            EXPECT_TRUE(server.Messages(pid_).empty());
        }
        // Every statement handle of the copy is freed on the way out.
        EXPECT_EQ(trace.Calls("SQLFreeHandle"), trace.Calls("SQLAllocHandle"));
        EXPECT_EQ(Bar().Max(), c.barMax);
        EXPECT_EQ(Bar().Position(), c.barPosition);
        EXPECT_EQ(Rows("SELECT ID, NAME FROM T_CUSTOMER UNION ALL SELECT ID, NAME FROM T_LIMITED ORDER BY ID"),
                  c.target);
    }
    EXPECT_TRUE(form_->HdbcSapDB.Connected());
}

}  // namespace
