// The version table through the update window against PostgreSQL: the test whether it can
// be read and holds a row, the reading of VERSION_NO, and the stamp of a new version with
// the server's current time.
//
// How the dataset binds its field and reads character values is the ODBC layer's
// (tests/odbc/DataSetTest.cpp); here the window's three methods meet each kind of table.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <typeinfo>

#include "tests/odbc/PackTestSupport.h"
#include "tests/updater/ServerLog.h"
#include "tests/updater/WindowTestSupport.h"

using namespace testsupport;
using packtest::TraceLog;
using Value = std::optional<std::string>;

namespace {

// The fixture works over two sessions: sql_ arranges and inspects the tables, while a window opens
// its own connection in InitDBAndConnect. What the checks read through sql_ is therefore what the
// window left on the server, not what it holds in memory.
class VersionTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FreshDatabase(); }

    void SetUp() override
    {
        // CASCADE takes along whatever the case before created, so the same names can be created
        // again. GoogleTest calls SetUp once per test; loops over several tables call it again
        // themselves, after the previous window was released.
        sql_.Exec("DROP SCHEMA public CASCADE");
        sql_.Exec("CREATE SCHEMA public");
    }

    std::unique_ptr<updater::TFrmMain> ConnectedWindow(std::int32_t dbType = 0)
    {
        auto form = MakeWindow(dbType);
        form->InitDBAndConnect();
        return form;
    }

    // VERSION_NO of every row of the base table, in its order.
    std::vector<Value> StoredVersions()
    {
        std::vector<Value> versions;
        // ctid is a row's physical place, which gives an order without a sort column. A NULL
        // version stays an empty optional and so remains distinct from the empty string.
        for (const Row& row : sql_.Rows("SELECT VERSION_NO FROM tbl_db_version_base ORDER BY ctid"))
            versions.push_back(row[0]);
        return versions;
    }

    Sql sql_;
};

// --- The test and the reading ---

enum class Reading { Value, DriverFailure, DataSetFailure };

// The two answers are independent. A missing table, a missing field or a field of the wrong type
// counts as empty although the reading fails; a table without rows counts as empty and reads as
// ""; a first row holding NULL reads as "" too, yet the table is not empty.
struct TableCase {
    const char* what;
    std::function<void(Sql&)> arrange;
    bool empty;            // what the test answers
    Reading reading;
    std::string expected;  // the version read, or the failure's text (a driver's: its start)
};

TEST_F(VersionTableTest, TestAndReadingForEachKindOfTable)
{
    const TableCase cases[] = {
        {"missing", [](Sql&) {}, true, Reading::DriverFailure,
         "ERROR: relation \"tbl_db_version\" does not exist"},
        {"no row", [](Sql& sql) { CreateVersionTable(sql, {}); }, true, Reading::Value, ""},
        {"no column VERSION_NO",
         [](Sql& sql) {
             // The row is there so that the answer "empty" comes from the missing field and not
             // from a missing row.
             sql.Exec("CREATE TABLE TBL_DB_VERSION (VERSION_NR VARCHAR(20), VERSION_DATE TIMESTAMP)");
             sql.Exec("INSERT INTO TBL_DB_VERSION VALUES ('V1_0_0_0', NULL)");
         },
         true, Reading::DataSetFailure, "OEDataSetKOVDB: Das Feld 'VERSION_NO' wurde nicht gefunden"},
        {"VERSION_NO numeric", [](Sql& sql) { CreateVersionTable(sql, {"1"}, "NUMERIC(10,2)"); }, true,
         Reading::DataSetFailure,
         "OEDataSetKOVDB: Unterschiedliche Typen f\xFC" "r Feld 'VERSION_NO'; erwartet: String, gefunden: Float"},
        {"VERSION_NO text, which the driver reports as long",
         [](Sql& sql) { CreateVersionTable(sql, {"V1_0_0_0"}, "TEXT"); }, true, Reading::DataSetFailure,
         "OEDataSetKOVDB: Unterschiedliche Typen f\xFC" "r Feld 'VERSION_NO'; erwartet: String, gefunden: Memo"},
        {"first row NULL", [](Sql& sql) { CreateVersionTable(sql, {std::nullopt}); }, false, Reading::Value, ""},
        {"trailing codes up to 32 go, a leading blank stays",
         [](Sql& sql) { CreateVersionTable(sql, {" V1_2_3_4 \t\r\n "}); }, false, Reading::Value, " V1_2_3_4"},
        {"CHAR(20) without its padding", [](Sql& sql) { CreateVersionTable(sql, {"V1_2_3_4"}, "CHAR(20)"); },
         false, Reading::Value, "V1_2_3_4"},
        {"exactly 20 characters", [](Sql& sql) { CreateVersionTable(sql, {"V1234_5678_9012_3456"}); }, false,
         Reading::Value, "V1234_5678_9012_3456"},
        {"exactly 20 characters in CHAR(20)",
         [](Sql& sql) { CreateVersionTable(sql, {"V1234_5678_9012_3456"}, "CHAR(20)"); }, false, Reading::Value,
         "V1234_5678_9012_3456"},
        // The field is 20 wide; a longer value is read whole rather than cut to a different
        // version.
        {"longer than 20 characters", [](Sql& sql) { CreateVersionTable(sql, {"V1234_5678_9012_3456_7890"}); },
         false, Reading::Value, "V1234_5678_9012_3456_7890"},
        {"two rows: the first the server delivers",
         [](Sql& sql) { CreateVersionTable(sql, {"V2_0_0_0", "V1_0_0_0"}); }, false, Reading::Value, "V2_0_0_0"},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange(sql_);
        // Checks the arranged table itself, and only where a first row can be read. PostgreSQL
        // folds the unquoted column name to lower case, so the window has to find VERSION_NO
        // regardless of letter case.
        if (c.reading == Reading::Value && !c.empty) {
            // The column is reported in lower case, and the server's own first row is the one expected.
            EXPECT_EQ(sql_.Scalar("SELECT column_name FROM information_schema.columns WHERE table_name = "
                                  "'tbl_db_version' AND ordinal_position = 1"),
                      Value("version_no"));
            // value_or turns a NULL in the first row into "", the text also expected from the
            // window. rtrim leaves a leading blank in place, as in " V1_2_3_4".
            EXPECT_EQ(sql_.Scalar("SELECT rtrim(VERSION_NO, E' \\t\\r\\n') FROM TBL_DB_VERSION").value_or(""),
                      c.expected);
        }
        auto form = ConnectedWindow();

        // No handler stands around this call: a table that cannot be read has to give true, not an
        // exception.
        EXPECT_EQ(form->IsVersionTableEmpty(), c.empty);
        // The reading after the test on the same window runs its own query; so does a second one.
        for (int reading = 1; reading <= 2; ++reading) {
            SCOPED_TRACE(reading);
            // The way the call ends decides the check: a return must belong to Reading::Value, an
            // EODBC to DriverFailure, another EDatabaseError to DataSetFailure. The typeid check
            // narrows the last to exactly that class.
            try {
                const std::string version = form->GetOldDatabaseVersion();
                EXPECT_EQ(c.reading, Reading::Value) << "read " << version;
                EXPECT_EQ(version, c.expected);
            } catch (const odbc::EODBC& failure) {
                EXPECT_EQ(c.reading, Reading::DriverFailure) << failure.Message();
                EXPECT_EQ(failure.Message(), failure.Records().at(0).message);
                // rfind with start position 0 can match only at the beginning, so 0 means the
                // message starts with the expected text; what the driver adds behind it stays
                // open.
                EXPECT_EQ(failure.Message().rfind(c.expected, 0), 0u) << failure.Message();
            } catch (const vcl::EDatabaseError& failure) {
                EXPECT_EQ(c.reading, Reading::DataSetFailure) << failure.Message();
                EXPECT_EQ(typeid(failure), typeid(vcl::EDatabaseError));
                EXPECT_EQ(failure.Message(), c.expected);
            }
            EXPECT_FALSE(form->OEDataSetKOVDB.Active());
        }
        EXPECT_TRUE(form->HdbcSapDB.Connected());
        ReleaseAndDispatch(std::move(form));
    }
}

TEST_F(VersionTableTest, TheVersionDataSetIsSetUpBeforeEachUse)
{
    CreateVersionTable(sql_, {"V3_0_0_0"});
    auto form = ConnectedWindow();
    // The planted statement is valid and would answer 'elsewhere', so a method relying on the
    // dataset's earlier settings would read a wrong version instead of failing. The trace starts
    // after the first call and so lists the statement of the reading alone.
    form->OEDataSetKOVDB.SQL = "SELECT 'elsewhere' AS VERSION_NO";
    form->OEDataSetKOVDB.Cached = false;
    EXPECT_FALSE(form->IsVersionTableEmpty());
    form->OEDataSetKOVDB.SQL = "SELECT 'elsewhere' AS VERSION_NO";
    TraceLog trace;
    EXPECT_EQ(form->GetOldDatabaseVersion(), "V3_0_0_0");
    EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{"SELECT * FROM TBL_DB_VERSION"});
    EXPECT_EQ(form->OEDataSetKOVDB.SQL, "SELECT * FROM TBL_DB_VERSION");
    EXPECT_TRUE(form->OEDataSetKOVDB.Cached);
    ReleaseAndDispatch(std::move(form));
}

// --- The stamp ---

TEST_F(VersionTableTest, StampWritesTheVersionAndTheServersCurrentTimeIntoEveryRow)
{
    const std::pair<std::int32_t, const char*> types[] = {{0, "TIMESTAMP"}, {1, "SYSDATE"}};
    for (const auto& [type, dateValue] : types) {
        SCOPED_TRACE(dateValue);
        SetUp();
        CreateVersionTable(sql_, {"V1_0_0_0", std::nullopt, "V0_9_0_0"});
        auto form = ConnectedWindow(type);
        form->FNewVersion = "V2_0_0_1";
        // The server's clock gives both bounds, so a different clock on the client does not
        // matter. BETWEEN includes its ends, so a stamp equal to a bound still counts.
        const std::string before = sql_.Scalar("SELECT localtimestamp::text").value();
        TraceLog trace;

        form->SetNewDatabaseVersion();

        EXPECT_EQ(trace.Values("SQL"), std::vector<std::string>{"UPDATE TBL_DB_VERSION SET VERSION_NO = 'V2_0_0_1', "
                                                                "VERSION_DATE = " + std::string(dateValue) + "\r\n"});
        EXPECT_EQ(trace.Calls("SQLFetch"), 0);  // executed, not opened
        const std::string after = sql_.Scalar("SELECT localtimestamp::text").value();
        EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM tbl_db_version_base WHERE VERSION_NO = 'V2_0_0_1' AND "
                              "VERSION_DATE BETWEEN " + Quote(before) + " AND " + Quote(after)),
                  Value("3"));
        ReleaseAndDispatch(std::move(form));
    }
}

TEST_F(VersionTableTest, StampStoresTheVersionAsGivenAndItChangesNothingElse)
{
    // A quote that ended the literal early would change the statement: the third text would add an
    // assignment, the fourth a second statement that drops T, the fifth a WHERE matching no row.
    // The first and the last also carry :x and ?, which can be read as parameter markers. The
    // empty text has to be stored as such, not as NULL.
    const std::string versions[] = {
        "V2_0_0_0 it's :x",
        "",
        "x', VERSION_NO = 'y",
        "'; DROP TABLE T --",
        "x' WHERE 1 = 0 --",
        "a\\', VERSION_NO = '?",
    };
    for (const std::string& version : versions) {
        SCOPED_TRACE(version);
        SetUp();
        CreateVersionTable(sql_, {"V1_0_0_0", "V1_0_0_0"});
        sql_.Exec("CREATE TABLE T (id INTEGER)");
        sql_.Exec("INSERT INTO T VALUES (1)");
        auto form = ConnectedWindow();
        // Taken once the window is connected. The log is then counted for that session alone, so
        // the SELECTs that the checks run through sql_ do not add to the one statement expected.
        const int pid = OtherBackendPid(sql_);
        form->FNewVersion = version;
        ServerLog server;

        EXPECT_NO_THROW(form->SetNewDatabaseVersion());

        EXPECT_EQ(StoredVersions(), (std::vector<Value>{version, version}));
        EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM T"), Value("1"));
        EXPECT_EQ(sql_.Scalar("SELECT count(*) FROM tbl_db_version_base WHERE VERSION_DATE IS NULL"), Value("0"));
        EXPECT_EQ(server.Statements(pid).size(), 1u);
        ReleaseAndDispatch(std::move(form));
    }
}

TEST_F(VersionTableTest, StampForAnotherTypeSendsNothing)
{
    CreateVersionTable(sql_, {"V1_0_0_0"});
    for (const std::int32_t type : {2, -1}) {
        SCOPED_TRACE(type);
        // Connects as type 0 and changes FDBType afterwards, so the case rests on the stamp's own
        // look at the type and not on how the connection is made.
        auto form = ConnectedWindow();
        const int pid = OtherBackendPid(sql_);
        form->FDBType = type;
        form->FNewVersion = "V9_0_0_0";
        TraceLog trace;
        ServerLog server;
        EXPECT_NO_THROW(form->SetNewDatabaseVersion());
        EXPECT_EQ(trace.Calls("SQLAllocHandle"), 0);
        EXPECT_EQ(trace.Calls("SQLPrepare"), 0);
        EXPECT_TRUE(server.Messages(pid).empty());
        ReleaseAndDispatch(std::move(form));
    }
    // Not even a connection is needed.
    auto unconnected = MakeWindow(2);
    TraceLog trace;
    EXPECT_NO_THROW(unconnected->SetNewDatabaseVersion());
    EXPECT_EQ(trace.Calls("SQLDriverConnect"), 0);
    ReleaseAndDispatch(std::move(unconnected));
    EXPECT_EQ(StoredVersions(), std::vector<Value>{"V1_0_0_0"});
}

TEST_F(VersionTableTest, StampFailureIsTheDriversAndPassesUnchanged)
{
    // No version table was created, so the UPDATE fails on the server. The typeid check rejects a
    // derived exception, and one of an unrelated class leaves the try block and fails the test.
    auto form = ConnectedWindow();
    form->FNewVersion = "V2_0_0_0";
    try {
        form->SetNewDatabaseVersion();
        ADD_FAILURE() << "stamped a missing table";
    } catch (const odbc::EODBC& failure) {
        EXPECT_EQ(typeid(failure), typeid(odbc::EODBC));
        EXPECT_EQ(failure.Message().rfind("ERROR: relation \"tbl_db_version\" does not exist", 0), 0u)
            << failure.Message();
    }
    ReleaseAndDispatch(std::move(form));
}

}  // namespace
