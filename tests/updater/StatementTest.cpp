// Statements of the update window (TFrmMain::ExecuteStatement) against PostgreSQL: which
// statements are opened as a result set, the text that reaches the driver and the server,
// the marker rules at the window's level, the driver's answers, and a connection that the
// server ended between two statements.
//
// The marker scan itself, the binding of parameters and the class-08 handling are the ODBC
// layer's and are shown in tests/odbc; here they are shown as a script statement meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <typeinfo>

#include "tests/odbc/PackTestSupport.h"
#include "tests/updater/ServerLog.h"
#include "tests/updater/WindowTestSupport.h"

using namespace testsupport;
using packtest::TraceLog;

namespace {

const char kInvalidToken[] = "Invalid parameter token in SQL statement.";

class ExecuteStatementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FreshDatabase();
        Sql sql;
        sql.Exec("CREATE TABLE log (id SERIAL, v VARCHAR(40), n INTEGER)");
        // A select with an effect, to show that an opened select ran.
        sql.Exec("CREATE FUNCTION log_it(t VARCHAR) RETURNS INTEGER LANGUAGE SQL AS "
                 "'INSERT INTO log (v) VALUES (t) RETURNING id'");
    }

    void SetUp() override
    {
        sql_.Exec("TRUNCATE log");
        form_ = MakeWindow();
        form_->InitDBAndConnect();
        pid_ = OtherBackendPid(sql_);
    }

    void TearDown() override { ReleaseAndDispatch(std::move(form_)); }

    // The log table as "v:n" per row in id order, "-" for NULL.
    std::string LogRows()
    {
        std::string rows;
        for (const Row& row : sql_.Rows("SELECT v, n FROM log ORDER BY id")) {
            if (!rows.empty()) rows += ",";
            rows += row[0].value_or("-") + ":" + row[1].value_or("-");
        }
        return rows;
    }

    Sql sql_;
    std::unique_ptr<updater::TFrmMain> form_;
    int pid_ = 0;
};

// --- Result set or not ---

TEST_F(ExecuteStatementTest, SelectKeywordAfterCodesUpTo32OpensAResultSetEverythingElseIsExecuted)
{
    struct Case {
        const char* what;
        std::string statement;
        bool opened;
        const char* rows;  // the log table afterwards
    } cases[] = {
        {"leading blanks, lower case", "  select log_it('lower')", true, "lower:-"},
        {"tab", "\tSELECT log_it('tab')", true, "tab:-"},
        {"line break", "\r\nSeLeCt log_it('crlf') \t", true, "crlf:-"},
        {"opening parenthesis", " (SELECT log_it('paren'))", false, "paren:-"},
        {"WITH clause", " WITH w AS (SELECT log_it('with') AS x) SELECT x FROM w", false, "with:-"},
        {"shorter than six characters", " END", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql_.Exec("TRUNCATE log");
        TraceLog trace;
        ServerLog server;

        EXPECT_NO_THROW(form_->ExecuteStatement(c.statement));

        // Sent untrimmed, with CR LF after it: to the driver manager and on to the server.
        EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{c.statement + "\r\n"});
        EXPECT_EQ(server.Statements(pid_), std::vector<std::string>{c.statement + "\r\n"});
        // Opening describes the result and fetches its first row; executing does neither.
        EXPECT_EQ(trace.Calls("SQLExecute"), 1);
        EXPECT_EQ(trace.Calls("SQLDescribeCol") > 0, c.opened);
        EXPECT_EQ(trace.Calls("SQLFetch") > 0, c.opened);
        // One query per statement, freed with its handle.
        EXPECT_EQ(trace.Calls("SQLAllocHandle"), 1);
        EXPECT_EQ(trace.Calls("SQLFreeHandle"), 1);
        EXPECT_EQ(LogRows(), c.rows);
    }
}

// A select without result columns is done once it has executed: PostgreSQL runs SELECT ...
// INTO as one, and psqlODBC would refuse to fetch from it as from an empty select list.
TEST_F(ExecuteStatementTest, SelectWithoutResultColumnsIsDoneOnceExecuted)
{
    sql_.Exec("DROP TABLE IF EXISTS log_copy");
    sql_.Exec("INSERT INTO log (v) VALUES ('kept')");
    struct Case {
        const char* what;
        std::string statement;
        const char* rows;  // the log table afterwards
    } cases[] = {
        {"SELECT ... INTO", " SELECT * INTO log_copy FROM log", "kept:-"},
        {"empty select list", " select FROM (SELECT log_it('no columns')) s", "kept:-,no columns:-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceLog trace;
        EXPECT_NO_THROW(form_->ExecuteStatement(c.statement));
        EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{c.statement + "\r\n"});
        EXPECT_EQ(trace.Calls("SQLExecute"), 1);
        EXPECT_EQ(trace.Calls("SQLFetch"), 0);
        EXPECT_EQ(trace.Calls("SQLFreeHandle"), 1);
        EXPECT_EQ(LogRows(), c.rows);
    }
    EXPECT_EQ(sql_.Scalar("SELECT string_agg(v, ',') FROM log_copy"), "kept");
}

// A statement costs the calls of a plain loop (a new handle, SQLPrepare, SQLExecute,
// SQLFreeHandle) and those that do something besides: describing and binding a marker,
// describing and reading a result and closing its cursor. A new handle already has the
// cursor settings a query asks for, and a cursor nobody opened needs no closing.
TEST_F(ExecuteStatementTest, EachStatementMakesTheCallsOfAPlainLoopAndThoseThatDoSomething)
{
    const std::vector<std::string> plain{"SQLAllocHandle", "SQLPrepare", "SQLExecute", "SQLFreeHandle"};
    struct Case {
        const char* what;
        std::string statement;
        std::vector<std::string> calls;
    } cases[] = {
        {"insert", " INSERT INTO log (v) VALUES ('x')", plain},
        {"update matching no row", " UPDATE log SET v = 'y' WHERE id < 0", plain},
        {"marker", " INSERT INTO log (v) VALUES (:v)",
         {"SQLAllocHandle", "SQLPrepare", "SQLDescribeParam", "SQLBindParameter", "SQLExecute", "SQLFreeHandle"}},
        // The result of a statement executed without one goes with its handle.
        {"rows, executed", " (SELECT 1)", plain},
        {"select, opened and closed", " SELECT v FROM log WHERE id < 0",
         {"SQLAllocHandle", "SQLPrepare", "SQLExecute", "SQLNumResultCols", "SQLDescribeCol", "SQLFetch",
          "SQLFreeStmt 0", "SQLFreeHandle"}},  // 0: SQL_CLOSE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceLog trace;
        EXPECT_NO_THROW(form_->ExecuteStatement(c.statement));
        EXPECT_EQ(trace.Sequence(), c.calls);
    }
}

TEST_F(ExecuteStatementTest, EmptyStatementReachesTheDriverAsCrLfAloneAndTheDriverAcceptsIt)
{
    for (const std::string statement : {"", "   "}) {
        SCOPED_TRACE("\"" + statement + "\"");
        TraceLog trace;
        ServerLog server;
        EXPECT_NO_THROW(form_->ExecuteStatement(statement));
        EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{statement + "\r\n"});
        EXPECT_EQ(trace.Calls("SQLExecute"), 1);
        EXPECT_TRUE(server.Statements(pid_).empty());  // an empty query is logged as no statement
    }
}

TEST_F(ExecuteStatementTest, UpdateOrDeleteMatchingNoRowSucceeds)
{
    sql_.Exec("INSERT INTO log (v) VALUES ('kept')");
    for (const char* statement : {" UPDATE log SET v = 'x' WHERE id < 0", " DELETE FROM log WHERE id < 0"}) {
        SCOPED_TRACE(statement);
        TraceLog trace;
        EXPECT_NO_THROW(form_->ExecuteStatement(statement));
        EXPECT_NE(trace.Read().find("Exit:[SQL_NO_DATA]"), std::string::npos);
    }
    EXPECT_EQ(LogRows(), "kept:-");
}

// --- Markers ---

TEST_F(ExecuteStatementTest, ColonsInsideLiteralsAreSentUnchanged)
{
    struct Case {
        std::string statement;
        const char* rows;
    } cases[] = {
        {" INSERT INTO log (v) VALUES ('a:b')", "a:b:-"},
        {" INSERT INTO log (v) VALUES ('it''s :x')", "it's :x:-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        sql_.Exec("TRUNCATE log");
        TraceLog trace;
        ServerLog server;
        form_->ExecuteStatement(c.statement);
        EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{c.statement + "\r\n"});
        EXPECT_EQ(server.Statements(pid_), std::vector<std::string>{c.statement + "\r\n"});
        EXPECT_EQ(LogRows(), c.rows);
    }
}

TEST_F(ExecuteStatementTest, ColonThatStartsNoNameFailsAndNothingIsSent)
{
    // Each would change the log table if it reached the server.
    const std::pair<const char*, std::string> cases[] = {
        {"colon at the end", " INSERT INTO log (v) VALUES ('x') --:"},
        {"colon and blank", " INSERT INTO log (v) VALUES ('x') /* a: b */"},
        {"assignment", " DO $$ DECLARE a INTEGER; BEGIN a := log_it('do'); END $$"},
        {"cast", " INSERT INTO log (n) SELECT '1'::INTEGER"},
        {"between double quotes", " INSERT INTO log (v) VALUES ('x') -- \"a:\""},
    };
    for (const auto& [what, statement] : cases) {
        SCOPED_TRACE(what);
        TraceLog trace;
        ServerLog server;
        try {
            form_->ExecuteStatement(statement);
            ADD_FAILURE() << "the scan let it through";
        } catch (const odbc::EODBCExpress& failure) {
            EXPECT_EQ(typeid(failure), typeid(odbc::EODBCExpress));
            EXPECT_EQ(failure.Message(), kInvalidToken);
        }
        EXPECT_EQ(trace.Calls("SQLPrepare"), 0);
        EXPECT_EQ(trace.Calls("SQLExecute"), 0);
        EXPECT_EQ(trace.Calls("SQLFreeHandle"), trace.Calls("SQLAllocHandle"));
        EXPECT_TRUE(server.Messages(pid_).empty());
    }
    EXPECT_EQ(LogRows(), "");
}

TEST_F(ExecuteStatementTest, MarkersAreSentAsQuestionMarksAndBoundAsNull)
{
    {
        SCOPED_TRACE(":1");
        TraceLog trace;
        ServerLog server;
        form_->ExecuteStatement(" INSERT INTO log (v, n) VALUES ('one', :1)");
        EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{" INSERT INTO log (v, n) VALUES ('one', ?)\r\n"});
        EXPECT_EQ(trace.Calls("SQLBindParameter"), 1);
        const std::vector<std::string> messages = server.Messages(pid_);
        EXPECT_NE(std::find(messages.begin(), messages.end(), "DETAIL:  parameters: $1 = NULL"), messages.end());
        EXPECT_EQ(LogRows(), "one:-");
    }
    {
        SCOPED_TRACE(":NEW.col");
        TraceLog trace;
        ServerLog server;
        try {
            form_->ExecuteStatement(" INSERT INTO log (v) SELECT :NEW.col");
            ADD_FAILURE() << "PostgreSQL took a parameter as a row";
        } catch (const odbc::EODBC& failure) {
            // The driver's answer to "?.col".
            EXPECT_EQ(failure.Message(), failure.Records().at(0).message);
        }
        EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{" INSERT INTO log (v) SELECT ?.col\r\n"});
        EXPECT_EQ(trace.Calls("SQLBindParameter"), 1);
        EXPECT_EQ(trace.Calls("SQLFreeHandle"), 1);
        for (const std::string& message : server.Messages(pid_)) EXPECT_EQ(message.find(":NEW"), std::string::npos);
    }
}

TEST_F(ExecuteStatementTest, NameTwiceIsBoundAtItsFirstPlaceOnlyAndTheDriverComplains)
{
    TraceLog trace;
    try {
        form_->ExecuteStatement(" INSERT INTO log (n, v) VALUES (:a, :A)");
        ADD_FAILURE() << "the second marker was bound";
    } catch (const odbc::EODBC& failure) {
        EXPECT_EQ(failure.Records().at(0).sqlState, "07002");
        EXPECT_EQ(failure.Message(), failure.Records().at(0).message);
    }
    EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{" INSERT INTO log (n, v) VALUES (?, ?)\r\n"});
    EXPECT_EQ(trace.Calls("SQLBindParameter"), 1);
    EXPECT_EQ(LogRows(), "");
}

TEST_F(ExecuteStatementTest, UnclosedQuoteMakesTheRestALiteralAndTheDriverAnswers)
{
    TraceLog trace;
    try {
        form_->ExecuteStatement(" INSERT INTO log (v) VALUES ('abc :x)");
        ADD_FAILURE() << "an open literal was accepted";
    } catch (const odbc::EODBC& failure) {
        EXPECT_NE(failure.Message().find("unterminated quoted string"), std::string::npos) << failure.Message();
    }
    EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{" INSERT INTO log (v) VALUES ('abc :x)\r\n"});
    EXPECT_EQ(trace.Calls("SQLBindParameter"), 0);
}

TEST_F(ExecuteStatementTest, RejectedStatementCarriesTheDriversFirstDiagnosticText)
{
    const char* statements[] = {" INSERT INTO missing_table VALUES (1)", " select * from missing_table"};
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        TraceLog trace;
        try {
            form_->ExecuteStatement(statement);
            ADD_FAILURE() << "a missing table was found";
        } catch (const odbc::EODBC& failure) {
            EXPECT_EQ(typeid(failure), typeid(odbc::EODBC));
            ASSERT_FALSE(failure.Records().empty());
            EXPECT_EQ(failure.Records()[0].sqlState, "42P01");
            EXPECT_EQ(failure.Message(), failure.Records()[0].message);
            EXPECT_EQ(failure.Message().rfind("ERROR: relation \"missing_table\" does not exist", 0), 0u)
                << failure.Message();
        }
        EXPECT_EQ(trace.Calls("SQLFreeHandle"), 1);
        EXPECT_TRUE(form_->HdbcSapDB.Connected());
    }
}

// --- A connection that the server ended ---

// With psqlODBC the first statement after the server ended the connection gets HY000 with the
// server's FATAL text, which closes nothing; the next gets 08S01, which closes the connection
// once the failure is disposed of; the one after that connects anew with one attempt.
TEST_F(ExecuteStatementTest, ServerEndedConnectionClosesAtTheClass08FailureAndTheNextStatementReconnectsOnce)
{
    sql_.Exec("SELECT pg_terminate_backend(" + std::to_string(pid_) + ")");
    while (sql_.Scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid_)) != "0") Sleep(10);

    try {
        form_->ExecuteStatement(" INSERT INTO log (v) VALUES ('first')");
        ADD_FAILURE() << "ran on a terminated connection";
    } catch (const odbc::EODBC& failure) {
        EXPECT_EQ(failure.Records().at(0).sqlState, "HY000");
        EXPECT_NE(failure.Message().find("terminating connection due to administrator command"), std::string::npos)
            << failure.Message();
    }
    EXPECT_TRUE(form_->HdbcSapDB.Connected());

    try {
        form_->ExecuteStatement(" INSERT INTO log (v) VALUES ('second')");
        ADD_FAILURE() << "ran on a lost connection";
    } catch (const odbc::EODBC& failure) {
        EXPECT_EQ(failure.Records().at(0).sqlState.substr(0, 2), "08");
        EXPECT_EQ(failure.Message(), failure.Records().at(0).message);
        EXPECT_TRUE(form_->HdbcSapDB.Connected());  // until the failure is disposed of
    }
    EXPECT_FALSE(form_->HdbcSapDB.Connected());

    // A failing reconnection: one attempt, its own failure without a prefix.
    const std::string password = form_->HdbcSapDB.Password;
    form_->HdbcSapDB.Password = password + "-wrong";
    {
        TraceLog trace;
        try {
            form_->ExecuteStatement(" INSERT INTO log (v) VALUES ('refused')");
            ADD_FAILURE() << "connected with a wrong password";
        } catch (const odbc::EODBC& failure) {
            EXPECT_EQ(failure.Message().rfind("connection to server", 0), 0u) << failure.Message();
            EXPECT_NE(failure.Message().find("password authentication failed"), std::string::npos);
        }
        EXPECT_EQ(trace.Calls("SQLDriverConnect"), 1);
        EXPECT_EQ(trace.Calls("SQLPrepare"), 0);
    }

    form_->HdbcSapDB.Password = password;
    {
        TraceLog trace;
        form_->ExecuteStatement(" INSERT INTO log (v) VALUES ('third')");
        EXPECT_EQ(trace.Calls("SQLDriverConnect"), 1);
    }
    EXPECT_TRUE(form_->HdbcSapDB.Connected());
    EXPECT_NE(OtherBackendPid(sql_), pid_);
    EXPECT_EQ(LogRows(), "third:-");
}

}  // namespace
