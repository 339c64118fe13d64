// Datasets against PostgreSQL: persistent and column fields, values as read, the copy of
// rows from fields into parameters, and the record count.
#include <gtest/gtest.h>

#include <optional>
#include <typeinfo>

#include "tests/odbc/PackTestSupport.h"

namespace {

using odbc::EODBC;
using testsupport::Sql;
using Value = std::optional<std::string>;

// Gives each test an empty schema and an open connection. The database itself is made once for
// each suite, including the suites of derived fixtures, which inherit SetUpTestSuite.
class DataSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::FreshDatabase(); }

    void SetUp() override
    {
        // CASCADE takes along whatever an earlier test left, so tests can reuse table names
        // without cleaning up.
        sql_.Exec("DROP SCHEMA public CASCADE");
        sql_.Exec("CREATE SCHEMA public");
        packtest::Configure(hdbc_);
        hdbc_.Connect();
    }

    // A separate connection for preparing and checking data, so that what the code under test
    // wrote is judged from outside its own connection.
    Sql sql_;
    // Members of derived fixtures are destroyed before this one, so a dataset there goes while its
    // connection still exists.
    odbc::THdbc hdbc_;
};

// --- The version dataset: one persistent string field ---

class VersionDataSetTest : public DataSetTest {
protected:
    // The field attaches itself to the dataset under its column name. That happens here, before
    // any Open, because opening binds the persistent fields to the columns of the result.
    VersionDataSetTest() : versionNo_(dataSet_, "VERSION_NO")
    {
        dataSet_.hDbc = &hdbc_;
        dataSet_.Cached = true;
        dataSet_.SQL = "SELECT * FROM TBL_DB_VERSION";
    }

    // The message of the failure of opening, which must be an EDatabaseError of the dataset
    // itself and not a driver's.
    std::string OpenFailure()
    {
        // The handler also accepts derived classes, so the typeid comparison is what demands the
        // exact class. A failed open must leave the dataset inactive as well.
        try {
            dataSet_.Open();
        } catch (const vcl::EDatabaseError& failure) {
            EXPECT_EQ(typeid(failure), typeid(vcl::EDatabaseError));
            EXPECT_FALSE(dataSet_.Active());
            return failure.Message();
        }
        // Matches no expected message, so a dataset that opened against expectation fails the
        // caller's comparison with a readable text.
        return "(opened)";
    }

    // The name given here is the prefix of the dataset's failure messages. It must be declared
    // before the field, whose constructor takes a reference to it.
    odbc::TOEDataSet dataSet_{"OEDataSetKOVDB"};
    odbc::TStringField versionNo_;
};

TEST_F(VersionDataSetTest, ValueAsRead)
{
    struct Case {
        const char* what;
        const char* type;
        // Without a value the row stores NULL.
        Value stored;
        std::string read;
    };
    // Trailing blanks and control codes are dropped but leading ones stay, and the declared size
    // of the field never cuts a value: the 24 characters of the longer one arrive whole.
    const std::vector<Case> cases = {
        {"trailing blanks dropped", "VARCHAR(40)", Value("V1_0_0_1   "), "V1_0_0_1"},
        {"CHAR padding dropped", "CHAR(20)", Value("V1_0_0_2"), "V1_0_0_2"},
        {"trailing control codes dropped", "VARCHAR(40)", Value("V1_0_0_3\t\r\n\x01"), "V1_0_0_3"},
        {"leading blank kept", "VARCHAR(40)", Value(" V1_0_0_4"), " V1_0_0_4"},
        {"NULL reads empty", "VARCHAR(40)", std::nullopt, ""},
        {"exactly 20 characters whole", "CHAR(20)", Value("V1234567890123456789"), "V1234567890123456789"},
        {"longer than the field's 20 read whole", "VARCHAR(40)", Value("V100_200_300_400_500_600"),
         "V100_200_300_400_500_600"},
        {"Windows-1252 letters", "VARCHAR(40)", Value("V\xE4\xF6\xFC\xDF"), "V\xE4\xF6\xFC\xDF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The view goes first, since PostgreSQL refuses to drop a table while a view depends on
        // it.
        sql_.Exec("DROP VIEW IF EXISTS TBL_DB_VERSION");
        sql_.Exec("DROP TABLE IF EXISTS tbl_db_version_base");
        testsupport::CreateVersionTable(sql_, {c.stored}, c.type);
        dataSet_.Open();
        ASSERT_FALSE(dataSet_.Eof());
        EXPECT_EQ(versionNo_.AsString(), c.read);
        // NULL and an empty string both read as "", so IsNull is what tells them apart.
        EXPECT_EQ(versionNo_.IsNull(), !c.stored.has_value());
        // Closed so that the next round opens anew on a table with another column type.
        dataSet_.Close();
    }
}

TEST_F(VersionDataSetTest, OnlyThePersistentFieldIsExposedBoundByNameWithoutRegardToCase)
{
    // PostgreSQL reports the unquoted column as version_no.
    testsupport::CreateVersionTable(sql_, {Value("V1_0_0_0"), Value("V2_0_0_0")});
    dataSet_.Open();
    EXPECT_EQ(dataSet_.FieldCount(), 1);
    // Compares addresses: the lookup must hand out the fixture's own field object and not another
    // one with equal content.
    EXPECT_EQ(&dataSet_.FieldByName("version_no"), &versionNo_);
    EXPECT_EQ(versionNo_.AsString(), "V1_0_0_0");
    try {
        dataSet_.FieldByName("VERSION_DATE");
        FAIL() << "a column without a persistent field was exposed";
    } catch (const vcl::EDatabaseError& failure) {
        EXPECT_EQ(failure.Message(), "OEDataSetKOVDB: Das Feld 'VERSION_DATE' wurde nicht gefunden");
    }
    dataSet_.Next();
    EXPECT_EQ(versionNo_.AsString(), "V2_0_0_0");
    // The second row was the last, so this step passes it; Eof turns true only by moving beyond
    // the last row, not by standing on it.
    dataSet_.Next();
    EXPECT_TRUE(dataSet_.Eof());

    // Opening again runs the query again and stands on its first row.
    dataSet_.Open();
    EXPECT_EQ(versionNo_.AsString(), "V1_0_0_0");
}

TEST_F(VersionDataSetTest, QuotedUpperCaseColumnIsFoundToo)
{
    // Quotes keep the upper case in the catalogue, whereas the unquoted name of the other tests is
    // folded to lower case. The binding has to find both.
    sql_.Exec("CREATE TABLE TBL_DB_VERSION (\"VERSION_NO\" VARCHAR(20))");
    sql_.Exec("INSERT INTO TBL_DB_VERSION VALUES ('V3_0_0_0')");
    dataSet_.Open();
    EXPECT_EQ(versionNo_.AsString(), "V3_0_0_0");
}

TEST_F(VersionDataSetTest, EmptyTableStandsAtItsEnd)
{
    testsupport::CreateVersionTable(sql_, {});
    dataSet_.Open();
    EXPECT_TRUE(dataSet_.Eof());
    // Reading a field with no row under it gives an empty string and does not raise.
    EXPECT_EQ(versionNo_.AsString(), "");
}

TEST_F(VersionDataSetTest, MissingTableIsTheDriversFailure)
{
    try {
        dataSet_.Open();
        FAIL() << "a missing table was opened";
    } catch (const EODBC& failure) {
        EXPECT_NE(failure.Message().find("relation \"tbl_db_version\" does not exist"), std::string::npos)
            << failure.Message();
    }
}

TEST_F(VersionDataSetTest, MissingColumn)
{
    // The statement itself succeeds, so the failure comes from binding the persistent field to the
    // result.
    sql_.Exec("CREATE TABLE TBL_DB_VERSION (VERSION VARCHAR(20))");
    EXPECT_EQ(OpenFailure(), "OEDataSetKOVDB: Das Feld 'VERSION_NO' wurde nicht gefunden");
}

TEST_F(VersionDataSetTest, ColumnOfAnotherTypeNamesTheTypeFound)
{
    // Pairs a column type with the type name that the message must give for it. Several SQL types
    // share one name, as the three that read as Float show.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"NUMERIC(10,2)", "Float"},
        {"DOUBLE PRECISION", "Float"},
        {"REAL", "Float"},
        {"INTEGER", "Integer"},
        {"SMALLINT", "SmallInt"},
        {"BIGINT", "LargeInt"},
        {"DATE", "Date"},
        {"TIME", "Time"},
        {"TIMESTAMP", "DateTime"},
        {"UUID", "Bytes"},
        {"BYTEA", "Blob"},
        {"TEXT", "Memo"},  // psqlODBC reports TEXT as SQL_LONGVARCHAR
    };
    for (const auto& [type, typeName] : cases) {
        SCOPED_TRACE(type);
        sql_.Exec("DROP TABLE IF EXISTS TBL_DB_VERSION");
        // No row is inserted: the mismatch must show from the column's description at open, not
        // from a value.
        sql_.Exec(std::string("CREATE TABLE TBL_DB_VERSION (VERSION_NO ") + type + ")");
        EXPECT_EQ(OpenFailure(), std::string("OEDataSetKOVDB: Unterschiedliche Typen f\xFC" "r Feld 'VERSION_NO'; "
                                             "erwartet: String, gefunden: ") + typeName);
    }
}

// --- Fields without persistent ones ---

TEST_F(DataSetTest, OneFieldPerColumnNamedAsTheServerReportsIt)
{
    auto query = packtest::Query(hdbc_, "SELECT 1 AS \"MixedCase\", 'x' AS lower, CAST(NULL AS INTEGER) AS nothing");
    query->Open();
    ASSERT_EQ(query->FieldCount(), 3);
    EXPECT_EQ(query->Fields(0).FieldName(), "MixedCase");
    EXPECT_EQ(query->Fields(1).FieldName(), "lower");
    // The lookup ignores letter case, while FieldName above keeps the server's spelling.
    EXPECT_EQ(&query->FieldByName("MIXEDCASE"), &query->Fields(0));
    EXPECT_TRUE(query->FieldByName("nothing").IsNull());
    EXPECT_EQ(query->FieldByName("nothing").AsString(), "");
    try {
        query->FieldByName("absent");
        FAIL() << "found a field that is not there";
    } catch (const vcl::EDatabaseError& failure) {
        EXPECT_EQ(failure.Message(), "Das Feld 'absent' wurde nicht gefunden");
    }
}

TEST_F(DataSetTest, TwoColumnsOfOneNameFailAtOpen)
{
    // The server treats a and "A" as two names, but field lookup ignores case and could not tell
    // them apart, so both selects must fail. In the second one the message names A, the later
    // column.
    for (const auto& [select, name] : {std::pair{"SELECT 1 AS a, 2 AS a", "a"}, std::pair{"SELECT 1 AS a, 2 AS \"A\"", "A"}}) {
        SCOPED_TRACE(select);
        auto query = packtest::Query(hdbc_, select);
        try {
            query->Open();
            FAIL() << "opened with a name twice";
        } catch (const vcl::EDatabaseError& failure) {
            EXPECT_EQ(typeid(failure), typeid(vcl::EDatabaseError));
            EXPECT_EQ(failure.Message(), std::string("Komponente mit der Bezeichnung ") + name + " existiert bereits");
        }
        // The statement had already run when the clash was found, and the query must still end up
        // closed.
        EXPECT_FALSE(query->Active());
    }
}

TEST_F(DataSetTest, ParamByNameWithoutRegardToCase)
{
    auto query = packtest::Query(hdbc_, "SELECT :First, :second");
    // The parameters exist as soon as the text is set, with neither Prepare nor Open. Name gives
    // the spelling of the text, not that of the lookup.
    EXPECT_EQ(query->ParamByName("FIRST").Name(), "First");
    try {
        query->ParamByName("third");
        FAIL() << "found a parameter that is not there";
    } catch (const vcl::EDatabaseError& failure) {
        EXPECT_EQ(failure.Message(), "Parameter 'third' nicht gefunden");
    }

    // The parameters follow the text through every change of its lines.
    struct Change {
        // The changes run in order on one query, and each builds on the text before it. A marker
        // behind "--" counts as well, since the marker scan knows no comments. Going from third to
        // fifth leaves both the number of lines and the length alike, so noticing a change by size
        // alone would keep the old parameters.
        const char* what;
        std::vector<std::string> lines;
        const char* found;
        const char* gone;  // a name of the text before
    } changes[] = {
        {"a line added", {"SELECT :First, :second", "-- :third"}, "third", nullptr},
        {"a line changed, same length", {"SELECT :First, :second", "-- :fifth"}, "fifth", "third"},
        {"the added line taken away", {"SELECT :First, :second"}, "second", "fifth"},
        {"a line split in two", {"SELECT", ":seventh"}, "seventh", "second"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        query->SQL.Clear();
        for (const std::string& line : c.lines) query->SQL.Add(line);
        EXPECT_EQ(query->ParamByName(c.found).Name(), c.found);
        // The first change only adds a name, so it has none to look for in vain.
        if (c.gone) EXPECT_THROW(query->ParamByName(c.gone), vcl::EDatabaseError);
    }
}

// --- Copying rows from fields into parameters ---

// Every column type the copy must carry without loss, each row with a value that a lossy
// reading or binding would change.
const char kCopyColumns[] = "id, i, b, n, d, v, c, dt, ts, by, tx";
// Source and target share this one definition, so whole rows can be compared column by column.
const char kCopyTable[] =
    "(id INTEGER, i INTEGER, b BIGINT, n NUMERIC(18,4), d DOUBLE PRECISION, v VARCHAR(30), c CHAR(10), "
    "dt DATE, ts TIMESTAMP, by BYTEA, tx TEXT)";

// Fills src with edge values, copies it row by row into an empty dst of the same shape, and lets
// the server compare the two, so that no reading by the tested code can hide a loss.
class CopyTest : public DataSetTest {
protected:
    void SetUp() override
    {
        // Must run first: it empties the schema that the tables below are made in.
        DataSetTest::SetUp();
        sql_.Exec(std::string("CREATE TABLE src ") + kCopyTable);
        sql_.Exec(std::string("CREATE TABLE dst ") + kCopyTable);
        // Rows 1 and 2 hold the integer limits, the largest and smallest doubles, the outermost
        // dates and every byte value from 0 to 255. Rows 3 and 4 have colons inside values, which
        // must not be taken for markers. Rows 5 and 6 carry NaN and minus infinity, and row 7 is
        // NULL throughout except for its id. The repeated text ends in a blank, so "end" is put
        // behind it to keep the trimming of trailing codes from changing it.
        sql_.Exec("INSERT INTO src VALUES "
                  "(1, -2147483648, -9223372036854775808, -99999999999999.9999, 1.7976931348623157e308, "
                  "'\xE4\xF6\xFC\xDF \xC4\xD6\xDC', 'ab', '0001-01-01', '2024-02-29 23:59:59.123456', "
                  "(SELECT string_agg(set_byte('\\x00'::bytea, 0, g), ''::bytea ORDER BY g) FROM generate_series(0, 255) g), "
                  "repeat('long text ', 20000) || 'end'),"
                  "(2, 2147483647, 9223372036854775807, 0.0001, 5e-324, 'a''quote', 'padded', '9999-12-31', "
                  "'1970-01-01 00:00:00.000001', '\\x00', ''),"
                  "(3, 0, 0, 12345678901234.5678, 0.1, '', 'x', '2000-02-29', '2000-01-01 12:00:00', '\\x', 'a:b'),"
                  "(4, 1, 1, 1, -2.2250738585072014e-308, ':x', ' lead', '2024-01-01', '2024-01-01 00:00:00', "
                  "'\\x0a0d', '\xE4\xF6\xFC\xDF'),"
                  "(5, 2, 2, 2, 'NaN', 'y', 'y', '2024-01-02', '2024-01-02 00:00:00', '\\xff', 'x'),"
                  "(6, 3, 3, 3, '-Infinity', 'z', 'z', '2024-01-03', '2024-01-03 00:00:00', '\\x7f', 'y'),"
                  "(7, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    }

    // The copy as the table-copy directive runs it: one new prepared INSERT per row, each
    // parameter assigned from the field of its name.
    void CopyRows(odbc::TOEDataSet& source)
    {
        // Lower case here and upper case in the markers below: fields and parameters are both
        // found without regard to case.
        const std::vector<std::string> columns = {"id", "i", "b", "n", "d", "v", "c", "dt", "ts", "by", "tx"};
        source.Open();
        while (!source.Eof()) {
            // Declared inside the loop, so each row gets a new query and the previous one is
            // destroyed first. Its statement runs on the same connection on which the source is
            // still open, so the insert must not disturb the source's cursor.
            auto insert = packtest::Query(
                hdbc_, "INSERT INTO dst(id, i, b, n, d, v, c, dt, ts, by, tx) VALUES "
                       "(:ID, :I, :B, :N, :D, :V, :C, :DT, :TS, :BY, :TX)");
            // Prepared before the parameters have values; the assignments that follow must still
            // reach the execution.
            insert->Prepare();
            for (const std::string& column : columns)
                insert->ParamByName(column).AssignField(source.FieldByName(column));
            insert->ExecSQL();
            insert->UnPrepare();
            // Moves on only after the insert has run, because the parameters were filled from the
            // current row.
            source.Next();
        }
        source.Close();
    }

    // Rows of src that dst does not hold exactly, and the other way round.
    std::string Differences()
    {
        // Both directions are needed, since one alone would miss surplus rows on the other side.
        // EXCEPT ALL respects duplicates and treats NULLs as equal, so row 7 matches its copy. An
        // absent answer becomes "?", which fails the comparison with "0".
        return sql_.Scalar("SELECT count(*) FROM ((SELECT * FROM src EXCEPT ALL SELECT * FROM dst) UNION ALL "
                           "(SELECT * FROM dst EXCEPT ALL SELECT * FROM src)) d")
            .value_or("?");
    }
};

TEST_F(CopyTest, QueryRowsReachTheTargetExactly)
{
    auto source = packtest::Query(hdbc_, std::string("SELECT ") + kCopyColumns + " FROM src");
    CopyRows(*source);
    // CHAR(10) pads again what the reading trimmed; the rest compares as stored.
    EXPECT_EQ(Differences(), "0");
    // Two empty tables would show no differences either; seven rows prove that something was
    // copied.
    EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM dst"), Value("7"));
    // Bit for bit, beyond what equality of doubles shows.
    EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM src JOIN dst USING (id) "
                          "WHERE float8send(src.d) IS DISTINCT FROM float8send(dst.d)"),
              Value("0"));
    EXPECT_EQ(sql_.Scalar("SELECT length(by) FROM dst WHERE id = 1"), Value("256"));
    // The repeated piece has 10 characters, so 20000 of them and "end" make 200003. A long value
    // cut at some buffer size would show here.
    EXPECT_EQ(sql_.Scalar("SELECT length(tx) FROM dst WHERE id = 1"), Value("200003"));
}

// Runs the same copy with a TOEDataSet as its source, whose SQL is one assigned string, where the
// query takes lines.
TEST_F(CopyTest, DataSetRowsReachTheTargetExactly)
{
    odbc::TOEDataSet source;
    source.hDbc = &hdbc_;
    source.Cached = true;
    source.SQL = std::string("SELECT ") + kCopyColumns + " FROM src";
    CopyRows(source);
    EXPECT_EQ(Differences(), "0");
}

TEST_F(CopyTest, CharacterValuesLoseTrailingCodesOnTheWay)
{
    // The rows of the fixture avoid trailing blanks and control codes in v and tx so that they
    // compare equal. This row has them, and the copy is expected to lose them in both VARCHAR and
    // TEXT.
    sql_.Exec("INSERT INTO src (id, v, tx) VALUES (8, 'tail  ', 'text \t\r\n')");
    auto source = packtest::Query(hdbc_, "SELECT * FROM src WHERE id = 8");
    CopyRows(*source);
    EXPECT_EQ(sql_.Rows("SELECT v, tx FROM dst"), (std::vector<testsupport::Row>{{Value("tail"), Value("text")}}));
}

// --- The record count ---

class RecordCountTest : public DataSetTest {
protected:
    void SetUp() override
    {
        DataSetTest::SetUp();
        // Five rows with a from 1 to 5 and g as 1, 2, 0, 1, 2, which makes three distinct values
        // of g. The tests tell the ways of counting apart by these numbers.
        sql_.Exec("CREATE TABLE t (a INTEGER, g INTEGER)");
        sql_.Exec("INSERT INTO t SELECT x, x % 3 FROM generate_series(1, 5) x");
    }
};

// A query whose driver gives no cursor row count, so that the count takes its other roads.
class QueryWithoutCursorCount : public odbc::TOEQuery {
protected:
    // Returning false reports that there is no count and leaves the argument untouched, so
    // GetRecordCount has to go on to the count statement or to counting rows.
    bool CursorRowCount(SQLLEN&) override { return false; }
};

// Both numbers are kept because counting must not use up the rows of the query's own cursor.
struct Counted {
    int recordCount;
    int rowsRead;  // the query's own cursor, read to its end after counting
};

// Expects a query that was not used before, since the select is appended to its lines. The caller
// passes the query in and so decides whether the cursor count is available.
Counted Count(odbc::TOEQuery& query, odbc::THdbc& hdbc, const std::string& select)
{
    query.hDbc = &hdbc;
    query.Cached = true;
    query.SQL.Add(select);
    query.Open();
    // Counted before any row is read. The loop then starts where Open left the cursor, so a count
    // that moved it would make rowsRead too small.
    Counted counted{query.GetRecordCount(), 0};
    for (; !query.Eof(); query.Next()) ++counted.rowsRead;
    return counted;
}

TEST_F(RecordCountTest, CursorRowCountOfTheDriver)
{
    odbc::TOEQuery query;
    // The LIMIT separates the two ways: the cursor holds 2 rows, while a count statement would
    // answer 5.
    const Counted limited = Count(query, hdbc_, "SELECT a FROM t LIMIT 2");
    EXPECT_EQ(limited.recordCount, 2);
    EXPECT_EQ(limited.rowsRead, 2);
    odbc::TOEQuery empty;
    // Zero is a valid count from the driver and not a sign that it has none.
    EXPECT_EQ(Count(empty, hdbc_, "SELECT a FROM t WHERE a < 0").recordCount, 0);
}

TEST_F(RecordCountTest, CountStatementWhenTheDriverGivesNoCount)
{
    // The count statement keeps the LIMIT but counts the whole table in its one row: 5
    // shows that it ran.
    QueryWithoutCursorCount query;
    // The cursor still delivers its 2 rows, so the count ran on a statement of its own.
    const Counted counted = Count(query, hdbc_, "SELECT a FROM t LIMIT 2");
    EXPECT_EQ(counted.recordCount, 5);
    EXPECT_EQ(counted.rowsRead, 2);
}

TEST_F(RecordCountTest, RowsCountedWhenThereIsNoCountStatement)
{
    QueryWithoutCursorCount query;
    // DISTINCT rules out a count statement, as Count(*) would give 5 here and not the 3 distinct
    // values. Reading the rows is what remains, and the cursor must afterwards still give all
    // three.
    const Counted counted = Count(query, hdbc_, "SELECT DISTINCT g FROM t");
    EXPECT_EQ(counted.recordCount, 3);
    EXPECT_EQ(counted.rowsRead, 3);
}

TEST_F(RecordCountTest, RowsCountedWhenTheCountStatementFails)
{
    // Cut before " ORDER " the count statement ends in an open parenthesis.
    QueryWithoutCursorCount query;
    // The window function gives one row for each row of the table, hence 5. The refused count
    // statement must neither surface as an exception nor harm the open cursor.
    const Counted counted = Count(query, hdbc_, "SELECT sum(a) OVER w FROM t WINDOW w AS (ORDER BY a)");
    EXPECT_EQ(counted.recordCount, 5);
    EXPECT_EQ(counted.rowsRead, 5);
    // A syntax error is no class-08 failure, so disposing of it leaves the connection open.
    EXPECT_TRUE(hdbc_.Connected());
}

}  // namespace
