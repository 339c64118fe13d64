// Statements through the query and dataset components against PostgreSQL: the text that
// reaches the driver manager after the marker scan, the binding of parameters, and which
// answers of the driver are failures.
#include <gtest/gtest.h>

#include <optional>
#include <typeinfo>

#include "tests/odbc/PackTestSupport.h"

namespace {

using odbc::EODBC;
using odbc::EODBCExpress;
using packtest::TraceLog;
using testsupport::Sql;

const char kInvalidToken[] = "Invalid parameter token in SQL statement.";

// Two connections meet in the table log: hdbc_ runs the statements under test, while sql_ prepares
// the table and reads back what arrived.
class StatementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::FreshDatabase();
        Sql sql;
        sql.Exec("CREATE TABLE log (id SERIAL, v TEXT, n INTEGER)");
    }

    void SetUp() override
    {
        // The suite shares one table, so rows of an earlier test must go. TRUNCATE does not
        // restart the SERIAL counter, so a test cannot count on particular id values.
        sql_.Exec("TRUNCATE log");
        packtest::Configure(hdbc_);
        hdbc_.Connect();
    }

    // Sorting by id gives the order of insertion. The id itself is left out because its value
    // depends on earlier tests.
    std::vector<testsupport::Row> LogRows() { return sql_.Rows("SELECT v, n FROM log ORDER BY id"); }

    Sql sql_;
    odbc::THdbc hdbc_;
};

using Value = std::optional<std::string>;

// The first list is taken by value, so the caller's vector stays as it was and can be used in
// several cases.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- What the driver receives ---

struct DriverTextCase {
    const char* what;
    std::string statement;
    std::string sent;                  // the text of SQLPrepare, CR LF included
    std::vector<std::string> params;   // parameter names in order
    std::vector<testsupport::Row> rows;  // the log afterwards
};

// Markers are left without values on purpose. For (:Text_1, :@n) the driver gets (?, ?), both
// parameters stay null, and the row stored is two NULLs.
TEST_F(StatementTest, MarkersBecomeQuestionMarksAndParametersThatGetNoValueAreNull)
{
    const std::vector<DriverTextCase> cases = {
        {"colon inside a literal", "INSERT INTO log (v) VALUES ('a:b')", "INSERT INTO log (v) VALUES ('a:b')\r\n", {},
         {{Value("a:b"), std::nullopt}}},
        {"colon after a doubled quote inside a literal", "INSERT INTO log (v) VALUES ('it''s :x')",
         "INSERT INTO log (v) VALUES ('it''s :x')\r\n", {}, {{Value("it's :x"), std::nullopt}}},
        {"a literal of one doubled quote, then another literal", "INSERT INTO log (v) VALUES ('''' || ':y')",
         "INSERT INTO log (v) VALUES ('''' || ':y')\r\n", {}, {{Value("':y"), std::nullopt}}},
        {"digits name a marker", "INSERT INTO log (n) VALUES (:1)", "INSERT INTO log (n) VALUES (?)\r\n", {"1"},
         {{std::nullopt, std::nullopt}}},
        {"markers in text order, letter case kept", "INSERT INTO log (v, n) VALUES (:Text_1, :@n)",
         "INSERT INTO log (v, n) VALUES (?, ?)\r\n", {"Text_1", "@n"}, {{std::nullopt, std::nullopt}}},
        {"a marker in a comment between double quotes still counts", "INSERT INTO log (v) VALUES ('x') -- \"a:b\"",
         "INSERT INTO log (v) VALUES ('x') -- \"a?\"\r\n", {"b"}, {{Value("x"), std::nullopt}}},
    };
    for (const DriverTextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is compared as a whole, so each case needs it empty.
        sql_.Exec("TRUNCATE log");
        // A TraceLog shows only what is written after its construction, so it has to exist before
        // the query runs.
        TraceLog trace;
        auto query = packtest::Query(hdbc_, c.statement);
        query->ExecSQL();
        // Comparing with a list of one element also proves that the statement was prepared exactly
        // once.
        EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{c.sent});
        for (const std::string& name : c.params) EXPECT_TRUE(query->ParamByName(name).IsNull()) << name;
        EXPECT_EQ(LogRows(), c.rows);
    }
}

TEST_F(StatementTest, QueryTextIsItsLinesEachEndedByCrLfAndDataSetTextIsUnchanged)
{
    TraceLog trace;
    auto query = packtest::Query(hdbc_, "SELECT");
    query->SQL.Add("  41 + 1 AS answer");
    query->Open();
    // PostgreSQL names the column answer in lower case, so finding it as ANSWER shows that the
    // lookup ignores letter case.
    EXPECT_EQ(query->FieldByName("ANSWER").AsString(), "42");

    odbc::TOEDataSet dataSet;
    dataSet.hDbc = &hdbc_;
    dataSet.Cached = true;
    dataSet.SQL = "SELECT 7";
    dataSet.Open();
    EXPECT_EQ(dataSet.Fields(0).AsString(), "7");
    // The extra parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(trace.Values("SQL"), (std::vector<std::string>{"SELECT\r\n  41 + 1 AS answer\r\n", "SELECT 7"}));
}

TEST_F(StatementTest, TriggerRowReferenceReachesTheDriverAsQuestionMarkWithANullParameter)
{
    TraceLog trace;
    // The full stop ends the marker's name, so :NEW.col leaves as ?.col and the server is the one
    // to refuse it.
    auto query = packtest::Query(hdbc_, "INSERT INTO log (v) SELECT :NEW.col");
    try {
        query->ExecSQL();
        FAIL() << "PostgreSQL took a parameter as a row";
    } catch (const EODBC& failure) {
        EXPECT_EQ(failure.Records().at(0).sqlState, "42809");  // the driver's answer
    }
    EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{"INSERT INTO log (v) SELECT ?.col\r\n"});
    // The parameter is still there after the failed run, and is found as new although the text
    // says NEW.
    EXPECT_TRUE(query->ParamByName("new").IsNull());
}

TEST_F(StatementTest, NameTwiceIsBoundAtItsFirstMarkerOnly)
{
    TraceLog trace;
    try {
        // :a and :A name the same parameter but leave two question marks. One is bound, and the
        // driver refuses to execute with one binding for two markers.
        packtest::Exec(hdbc_, "INSERT INTO log (n, v) VALUES (:a, :A)");
        FAIL() << "the second marker was bound";
    } catch (const EODBC& failure) {
        EXPECT_EQ(failure.Records().at(0).sqlState, "07002");
        EXPECT_EQ(failure.Message(), "The # of binded parameters < the # of parameter markers");
    }
    EXPECT_EQ(trace.Calls("SQLBindParameter"), 1);
    EXPECT_TRUE(LogRows().empty());
}

TEST_F(StatementTest, UnclosedQuoteMakesTheRestALiteral)
{
    TraceLog trace;
    auto query = packtest::Query(hdbc_, "INSERT INTO log (v) VALUES ('abc :x)");
    try {
        query->ExecSQL();
        FAIL() << "an open literal was accepted";
    } catch (const EODBC& failure) {
        EXPECT_NE(failure.Message().find("unterminated quoted string"), std::string::npos) << failure.Message();
    }
    // The quote before abc is never closed, so :x belongs to the literal and is sent unchanged.
    // The complaint comes from the server, not from the scan.
    EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{"INSERT INTO log (v) VALUES ('abc :x)\r\n"});
    // No marker was found, so there is no parameter x to look up.
    EXPECT_THROW(query->ParamByName("x"), vcl::EDatabaseError);
}

// --- A failing scan sends nothing ---

TEST_F(StatementTest, ColonThatStartsNoNameFailsBeforeAnythingIsSent)
{
    // Each of these would insert a row if it reached the server.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"colon and blank in a comment", "INSERT INTO log (v) VALUES ('x') /* a: b */"},
        {"assignment in a comment", "INSERT INTO log (v) VALUES ('x') -- a := b"},
        {"cast", "INSERT INTO log (v) SELECT 1::text"},
        {"colon before a double quote", "INSERT INTO log (v) VALUES ('x') /* \"a:\" */"},
        {"colon ending the line, before CR LF", "INSERT INTO log (v) VALUES ('x') --:"},
    };
    for (const auto& [what, statement] : cases) {
        SCOPED_TRACE(what);
        TraceLog trace;
        try {
            packtest::Exec(hdbc_, statement);
            FAIL() << "the scan let it through";
        } catch (const EODBCExpress& failure) {
            // EODBC would also be caught here as a derived class. Comparing the dynamic type shows
            // that the error is the layer's own and not an answer of the driver.
            EXPECT_EQ(typeid(failure), typeid(EODBCExpress));
            EXPECT_EQ(failure.Message(), kInvalidToken);
        }
        EXPECT_EQ(trace.Calls("SQLPrepare"), 0);
        EXPECT_EQ(trace.Calls("SQLExecute"), 0);
    }
    EXPECT_TRUE(LogRows().empty());
}

TEST_F(StatementTest, ColonAtTheVeryEndOfADataSetTextFails)
{
    odbc::TOEDataSet dataSet;
    dataSet.hDbc = &hdbc_;
    dataSet.Cached = true;
    // A dataset's text gets no CR LF, so here the colon really is the last character, whereas in a
    // query's text a line end follows it.
    dataSet.SQL = "INSERT INTO log (v) VALUES ('x') --:";
    TraceLog trace;
    try {
        dataSet.Open();
        FAIL() << "the scan let it through";
    } catch (const EODBCExpress& failure) {
        EXPECT_EQ(failure.Message(), kInvalidToken);
    }
    EXPECT_EQ(trace.Calls("SQLPrepare"), 0);
    // An opening that fails must not leave the dataset active.
    EXPECT_FALSE(dataSet.Active());
    EXPECT_TRUE(LogRows().empty());
}

// --- The driver's answers ---

TEST_F(StatementTest, RejectedStatementRaisesTheFirstDiagnosticText)
{
    try {
        packtest::Exec(hdbc_, "SELECT * FROM missing_table");
        FAIL() << "a missing table was found";
    } catch (const EODBC& failure) {
        EXPECT_EQ(failure.ReturnCode(), SQL_ERROR);
        ASSERT_FALSE(failure.Records().empty());
        EXPECT_EQ(failure.Records()[0].sqlState, "42P01");
        EXPECT_EQ(failure.Message(), failure.Records()[0].message);
        // With position 0, rfind can match only at the start, so this is a prefix test that
        // ignores whatever the driver adds after the text.
        EXPECT_EQ(failure.Message().rfind("ERROR: relation \"missing_table\" does not exist", 0), 0u)
            << failure.Message();
        EXPECT_FALSE(failure.IsConnectionFailure());
    }
    // A state outside class 08 concerns the statement alone, and the connection stays usable.
    EXPECT_TRUE(hdbc_.Connected());
}

TEST_F(StatementTest, NoDataAndSuccessWithInfoAreNoFailures)
{
    // With a row present, the UPDATE and DELETE find no data because of their condition and not
    // because the table is empty. SERIAL values start at 1, so id = -1 matches nothing.
    sql_.Exec("INSERT INTO log (v) VALUES ('kept')");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"UPDATE log SET v = 'x' WHERE id = -1", "SQL_NO_DATA"},
        {"DELETE FROM log WHERE id = -1", "SQL_NO_DATA"},
        {"DO $$ BEGIN RAISE NOTICE 'notice'; END $$", "SQL_SUCCESS_WITH_INFO"},
    };
    for (const auto& [statement, answer] : cases) {
        SCOPED_TRACE(statement);
        TraceLog trace;
        EXPECT_NO_THROW(packtest::Exec(hdbc_, statement));
        // Without this check the test could pass on a plain success. The trace proves that the
        // driver gave the answer in question.
        EXPECT_NE(trace.Read().find("Exit:[" + answer + "]"), std::string::npos);
    }
    EXPECT_EQ(LogRows(), (std::vector<testsupport::Row>{{Value("kept"), std::nullopt}}));
}

TEST_F(StatementTest, EmptyStatementReachesTheDriverAsCrLfAlone)
{
    TraceLog trace;
    EXPECT_NO_THROW(packtest::Exec(hdbc_, ""));  // psqlODBC accepts it
    // The empty string is added as one line, and that line still gets its CR LF.
    EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{"\r\n"});
}

// --- Preparation and handles ---

TEST_F(StatementTest, EachRunPreparesAnewUnlessPrepared)
{
    auto query = packtest::Query(hdbc_, "INSERT INTO log (n) VALUES (1)");
    {
        TraceLog trace;
        query->ExecSQL();
        query->ExecSQL();
        EXPECT_EQ(trace.Calls("SQLPrepare"), 2);
    }
    {
        TraceLog trace;
        // An explicit Prepare is kept for both runs below. Afterwards UnPrepare returns the query
        // to preparing at each run, which the last block checks.
        query->Prepare();
        query->ExecSQL();
        query->ExecSQL();
        query->UnPrepare();
        EXPECT_EQ(trace.Calls("SQLPrepare"), 1);
        EXPECT_EQ(trace.Calls("SQLExecute"), 2);
    }
    {
        TraceLog trace;
        query->ExecSQL();
        EXPECT_EQ(trace.Calls("SQLPrepare"), 1);
    }
    // Two runs, two prepared runs and one more make five rows.
    EXPECT_EQ(LogRows().size(), 5u);
}

// A query sets nothing on its new handle: the ODBC defaults are the settings it asks for.
TEST_F(StatementTest, NewHandleHasTheCursorSettingsOfACachedQuery)
{
    SQLHSTMT handle = SQL_NULL_HSTMT;
    // The handle is taken straight from ODBC, so no component has touched its settings. The reads
    // below need it, hence a fatal check.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc_.Handle(), &handle)));
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
    } cases[] = {{SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
                 {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY},
                 {SQL_ATTR_ROW_ARRAY_SIZE, 1}};
    for (const Case& c : cases) {
        // The start value differs from the expected ones, so a call that writes nothing is
        // noticed.
        SQLULEN value = 99;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetStmtAttr(handle, c.attribute, &value, sizeof value, nullptr)));
        EXPECT_EQ(value, c.value) << c.attribute;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
}

// A handle used again has its cursor closed only when an execution may have left one (any
// but one that found no data), and is unbound only when it holds bindings.
TEST_F(StatementTest, HandleUsedAgainIsClosedAndUnboundOnlyWhenItMayHoldSomething)
{
    const std::vector<std::string> run{"SQLPrepare", "SQLExecute"};
    const std::vector<std::string> marker{"SQLPrepare", "SQLDescribeParam", "SQLBindParameter", "SQLExecute"};
    // The texts differ in what they leave on the handle: nothing, a possible cursor, or a possible
    // cursor and a binding.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> first, again;  // the calls of two ExecSQL
    } cases[] = {
        {"no data", "UPDATE log SET n = 2 WHERE id < 0", Concat({"SQLAllocHandle"}, run), run},
        {"executed", "INSERT INTO log (n) VALUES (1)", Concat({"SQLAllocHandle"}, run),
         Concat({"SQLFreeStmt 0"}, run)},  // 0: SQL_CLOSE
        {"marker", "INSERT INTO log (n) VALUES (:n)", Concat({"SQLAllocHandle"}, marker),
         {"SQLFreeStmt 0", "SQLPrepare", "SQLFreeStmt 3", "SQLDescribeParam", "SQLBindParameter",
          "SQLExecute"}},  // 3: SQL_RESET_PARAMS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto query = packtest::Query(hdbc_, c.text);
        {
            TraceLog trace;
            query->ExecSQL();
            // Close adds no call to the first sequence. The SQLFreeStmt 0 appears only at the
            // start of the next run, when the handle is needed again.
            query->Close();
            EXPECT_EQ(trace.Sequence(), c.first);
        }
        TraceLog trace;
        query->ExecSQL();
        EXPECT_EQ(trace.Sequence(), c.again);
    }
    // An opened result is closed once, however often it is closed.
    auto query = packtest::Query(hdbc_, "SELECT g FROM generate_series(1, 3) g");
    query->Open();
    // The trace begins after the first opening, so it holds the two closings and the second
    // opening. The second Close finds nothing left to close.
    TraceLog trace;
    query->Close();
    query->Close();
    query->Open();
    EXPECT_EQ(trace.Sequence(), (std::vector<std::string>{"SQLFreeStmt 0", "SQLPrepare", "SQLExecute",
                                                          "SQLNumResultCols", "SQLDescribeCol", "SQLFetch",
                                                          "SQLGetData"}));
}

TEST_F(StatementTest, OpenCursorIsClosedBeforeTheHandleIsUsedAgain)
{
    auto query = packtest::Query(hdbc_, "SELECT g FROM generate_series(1, 3) g");
    query->Open();
    ASSERT_FALSE(query->Eof());
    // ODBC refuses to execute on a handle whose cursor is open, so this run works only if the
    // cursor is closed first.
    query->ExecSQL();  // the same handle, its cursor still open
    query->Open();
    query->Open();  // a second opening runs the query again and reads its first row
    // The value 1 shows that reopening started over and did not go on in the earlier result.
    EXPECT_EQ(query->Fields(0).AsString(), "1");
    query->Next();
    EXPECT_EQ(query->Fields(0).AsString(), "2");
}

TEST_F(StatementTest, StatementWithoutResultOpenedAsDataSetIsAtItsEnd)
{
    auto query = packtest::Query(hdbc_, "INSERT INTO log (n) VALUES (3)");
    query->Open();
    EXPECT_TRUE(query->Active());
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->FieldCount(), 0);
    // Exactly one row means that Open ran the INSERT once.
    EXPECT_EQ(LogRows().size(), 1u);
}

// A result without columns is fetched like any other, and the driver answers: psqlODBC
// refuses the fetch of an empty select list, rows or none, and of SELECT ... INTO. Taken as
// no result set, such a result is at its end without a fetch.
TEST_F(StatementTest, ResultWithoutColumnsIsTheDriversToAnswerUnlessTakenAsNoResultSet)
{
    sql_.Exec("INSERT INTO log (n) VALUES (1)");
    const char* statements[] = {"SELECT FROM log", "SELECT FROM log WHERE false", "SELECT * INTO log_copy FROM log"};
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        // SELECT INTO creates its table when executed, and would fail if an earlier run had left
        // it behind.
        sql_.Exec("DROP TABLE IF EXISTS log_copy");
        auto query = packtest::Query(hdbc_, statement);
        try {
            query->Open();
            // Not fatal, so the second half and the other statements are still checked.
            ADD_FAILURE() << "opened";
        } catch (const EODBC& failure) {
            EXPECT_EQ(typeid(failure), typeid(EODBC));
            EXPECT_EQ(failure.Records().at(0).sqlState, "07005");
            EXPECT_EQ(failure.Message(), "Bindings were not allocated properly.");
        }
        EXPECT_FALSE(query->Active());

        // The refused opening failed at the fetch, after execution, so log_copy may exist again.
        sql_.Exec("DROP TABLE IF EXISTS log_copy");
        query->FetchWithoutColumns = false;
        TraceLog trace;
        query->Open();
        EXPECT_TRUE(query->Active());
        EXPECT_TRUE(query->Eof());
        EXPECT_EQ(query->FieldCount(), 0);
        // The statement is still executed; just the fetch is left out.
        EXPECT_EQ(trace.Calls("SQLExecute"), 1);
        EXPECT_EQ(trace.Calls("SQLFetch"), 0);
    }
    // The copy holds the single row of log. It survives because SELECT INTO is the last statement
    // in the list; one placed after it would drop the table again.
    EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM log_copy"), "1");
}

}  // namespace
