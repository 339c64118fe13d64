// The connection component against PostgreSQL: the connection text as it reaches the driver
// manager, connect and refusal, isolation, connection-class failures and their disposal, and
// the release of handles.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "tests/odbc/PackTestSupport.h"

namespace {

using odbc::EODBC;
using odbc::THdbc;
using packtest::TraceLog;
using testsupport::Sql;

// Roles of the cluster, for passwords that need braces in the connection text.
const char kSemicolonRole[] = "mt_odbc_semicolon";
const char kSemicolonPassword[] = "x;DRIVER={Other}";
const char kBraceRole[] = "mt_odbc_brace";
const char kBracePassword[] = "a}b";

// As unixODBC's trace shows a connection text: the password hidden up to the first ";".
std::string MaskedLikeTrace(std::string text)
{
    const std::size_t begin = text.find("PWD=");
    if (begin == std::string::npos) return text;
    for (std::size_t i = begin + 4; i < text.size() && text[i] != ';'; ++i) text[i] = '*';
    return text;
}

// Server connections to the test database go away a moment after the client disconnects.
int ConnectionsAfterSettling(Sql& sql)
{
    int connections = testsupport::ConnectionsToDatabase(sql);
    for (int i = 0; i < 100 && connections > 0; ++i) {
        Sleep(50);
        connections = testsupport::ConnectionsToDatabase(sql);
    }
    return connections;
}

void TerminateBackend(Sql& sql, const std::string& pid)
{
    // Waits until the server process has gone.
    ASSERT_EQ(sql.Scalar("SELECT pg_terminate_backend(" + pid + ", 5000)"), std::optional<std::string>("1"));
}

class ConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::FreshDatabase();
        Sql sql;
        for (const auto& [role, password] : {std::pair{kSemicolonRole, kSemicolonPassword},
                                             std::pair{kBraceRole, kBracePassword}}) {
            sql.Exec(std::string("DROP ROLE IF EXISTS ") + role);
            sql.Exec(std::string("CREATE ROLE ") + role + " LOGIN PASSWORD " + testsupport::Quote(password));
        }
    }
};

// --- The connection text ---

struct TextCase {
    const char* what;
    std::string userName;
    std::string password;
    std::string driver;
    std::vector<std::string> attributes;
    std::string expected;      // as sent, before the trace hides the password
    std::string currentUser;   // whom the server sees
};

TEST_F(ConnectionTest, ConnectionTextReachesTheDriverManagerAsBuilt)
{
    const std::string user = testsupport::UserName();
    const std::string password = testsupport::Password();
    const std::string db = testsupport::DatabaseName();
    const std::vector<TextCase> cases = {
        {"type 0, every value: five parts", user, password, "PostgreSQL ANSI",
         {"ServerNode=dbhost", "ServerDB=" + db},
         "UID=" + user + ";PWD=" + password + ";DRIVER=PostgreSQL ANSI;ServerNode=dbhost;ServerDB=" + db + ";", user},
        {"type 1: four parts, the last DBQ", user, password, "PostgreSQL ANSI", {"DBQ=C:\\data\\main.db"},
         "UID=" + user + ";PWD=" + password + ";DRIVER=PostgreSQL ANSI;DBQ=C:\\data\\main.db;", user},
        {"empty server node still sent", user, password, "PostgreSQL ANSI", {"ServerNode=", "ServerDB="},
         "UID=" + user + ";PWD=" + password + ";DRIVER=PostgreSQL ANSI;ServerNode=;ServerDB=;", user},
        {"braced driver name unchanged", user, password, "{PostgreSQL ANSI}", {"DBQ="},
         "UID=" + user + ";PWD=" + password + ";DRIVER={PostgreSQL ANSI};DBQ=;", user},
        {"no user name, no UID part", "", password, "PostgreSQL ANSI", {"DBQ="},
         "PWD=" + password + ";DRIVER=PostgreSQL ANSI;DBQ=;", user},
        {"password with a semicolon: one braced value", kSemicolonRole, kSemicolonPassword, "PostgreSQL ANSI",
         {"DBQ="}, std::string("UID=") + kSemicolonRole + ";PWD={x;DRIVER={Other}}};DRIVER=PostgreSQL ANSI;DBQ=;",
         kSemicolonRole},
        {"password with a right brace: braced, brace doubled", kBraceRole, kBracePassword, "PostgreSQL ANSI",
         {"DBQ="}, std::string("UID=") + kBraceRole + ";PWD={a}}b};DRIVER=PostgreSQL ANSI;DBQ=;", kBraceRole},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        TraceLog trace;
        THdbc hdbc;
        hdbc.Driver = "SAP DB";  // the layout's driver, replaced before connecting
        for (const std::string& line : c.attributes) hdbc.Attributes.Add(line);
        hdbc.Driver = c.driver;
        hdbc.UserName = c.userName;
        hdbc.Password = c.password;
        EXPECT_EQ(hdbc.ConnectionText(), c.expected);

        hdbc.Connect();
        EXPECT_TRUE(hdbc.Connected());
        EXPECT_EQ(trace.Values("Str In"), std::vector<std::string>{MaskedLikeTrace(c.expected)});
        EXPECT_EQ(trace.Read().find("SAP DB"), std::string::npos);
        EXPECT_EQ(packtest::Scalar(hdbc, "SELECT current_user"), c.currentUser);
    }
}

TEST_F(ConnectionTest, DataSourceAloneConnectsWithSQLConnect)
{
    TraceLog trace;
    THdbc hdbc;
    hdbc.DataSource = "MorvaneDsn";
    hdbc.UserName = testsupport::UserName();
    hdbc.Password = testsupport::Password();
    hdbc.Connect();
    EXPECT_EQ(trace.Calls("SQLConnect"), 1);
    EXPECT_EQ(trace.Calls("SQLDriverConnect"), 0);
    EXPECT_EQ(packtest::Scalar(hdbc, "SELECT current_database()"), testsupport::DatabaseName());
}

TEST_F(ConnectionTest, ConnectWhileConnectedSendsNothing)
{
    THdbc hdbc;
    packtest::Configure(hdbc);
    hdbc.Connect();
    TraceLog trace;
    hdbc.Password = "changed";  // takes effect at the next connect only
    hdbc.Connect();
    EXPECT_TRUE(hdbc.Connected());
    EXPECT_EQ(trace.Calls("SQLDriverConnect"), 0);
    EXPECT_EQ(packtest::Scalar(hdbc, "SELECT 1"), "1");
}

// --- Refusals ---

TEST_F(ConnectionTest, RefusedLoginCarriesTheDriversTextAndFreesTheHandleWhenDisposed)
{
    THdbc hdbc;
    packtest::Configure(hdbc, "wrong password");
    try {
        hdbc.Connect();
        FAIL() << "connected with a wrong password";
    } catch (const EODBC& failure) {
        ASSERT_FALSE(failure.Records().empty());
        EXPECT_EQ(failure.Records()[0].sqlState, "08001");
        EXPECT_EQ(failure.Message(), failure.Records()[0].message);
        EXPECT_NE(failure.Message().find("password authentication failed for user"), std::string::npos)
            << failure.Message();
        EXPECT_EQ(failure.ReturnCode(), SQL_ERROR);
        EXPECT_FALSE(hdbc.Connected());
        EXPECT_NE(hdbc.Handle(), nullptr);  // not yet: the failure is still in hand
    }
    EXPECT_EQ(hdbc.Handle(), nullptr);

    // The next attempt starts on a new handle.
    hdbc.Password = testsupport::Password();
    hdbc.Connect();
    EXPECT_TRUE(hdbc.Connected());
}

TEST_F(ConnectionTest, RefusalOutsideClassEightKeepsTheHandle)
{
    THdbc hdbc;
    packtest::Configure(hdbc);
    hdbc.Driver.clear();  // neither driver nor data source: the driver manager refuses
    try {
        hdbc.Connect();
        FAIL() << "connected without a driver";
    } catch (const EODBC& failure) {
        EXPECT_EQ(failure.Records().at(0).sqlState, "IM002");
        EXPECT_FALSE(failure.IsConnectionFailure());
    }
    EXPECT_FALSE(hdbc.Connected());
    EXPECT_NE(hdbc.Handle(), nullptr);
}

TEST_F(ConnectionTest, StatementOnAClosedConnectionMakesOneAttempt)
{
    THdbc hdbc;
    packtest::Configure(hdbc, "wrong password");
    TraceLog trace;
    try {
        packtest::Exec(hdbc, "SELECT 1");
        FAIL() << "ran on a refused connection";
    } catch (const EODBC& failure) {
        EXPECT_EQ(failure.Message().find("InitDBAndConnect"), std::string::npos);
        EXPECT_NE(failure.Message().find("password authentication failed"), std::string::npos);
    }
    EXPECT_EQ(trace.Calls("SQLDriverConnect"), 1);
}

// --- Settings of the open connection ---

TEST_F(ConnectionTest, IsolationIsSetToReadCommittedAndAutoCommitStaysOn)
{
    Sql sql;
    sql.Exec("ALTER DATABASE " + testsupport::DatabaseName() + " SET default_transaction_isolation = 'serializable'");
    sql.Exec("CREATE TABLE autocommit_probe (id INTEGER)");
    TraceLog trace;
    THdbc hdbc;
    packtest::Configure(hdbc);
    hdbc.Connect();
    sql.Exec("ALTER DATABASE " + testsupport::DatabaseName() + " RESET default_transaction_isolation");

    EXPECT_EQ(packtest::Scalar(hdbc, "SHOW transaction_isolation"), "read committed");
    EXPECT_EQ(trace.Calls("SQLSetConnectAttr"), 1);
    EXPECT_NE(trace.Read().find("Attribute = SQL_ATTR_TXN_ISOLATION\n\t\t\tValue = 0x2\n"), std::string::npos);

    // A connection that is read committed already is left alone.
    TraceLog plainTrace;
    THdbc plain;
    packtest::Configure(plain);
    plain.Connect();
    EXPECT_EQ(plainTrace.Calls("SQLSetConnectAttr"), 0);

    packtest::Exec(hdbc, "INSERT INTO autocommit_probe VALUES (1)");
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM autocommit_probe"), std::optional<std::string>("1"));
}

// --- Connection-class failures of statements ---

TEST_F(ConnectionTest, LostConnectionClosesOnceTheFailureIsDisposedOfAndReconnectsOnce)
{
    THdbc hdbc;
    packtest::Configure(hdbc);
    hdbc.Connect();
    auto query = packtest::Query(hdbc, "SELECT pg_backend_pid()");
    query->Open();
    const std::string firstPid = query->Fields(0).AsString();
    query->Close();

    // A second dataset with an open cursor on the connection that is about to go.
    auto reader = packtest::Query(hdbc, "SELECT g FROM generate_series(1, 3) g");
    reader->Open();

    Sql sql;
    TerminateBackend(sql, firstPid);
    try {
        query->Open();
        FAIL() << "ran on a terminated connection";
    } catch (const EODBC& failure) {
        EXPECT_TRUE(failure.IsConnectionFailure());
        EXPECT_EQ(failure.Message(), failure.Records().at(0).message);
        EXPECT_TRUE(hdbc.Connected());  // closed only once the failure is disposed of
    }
    EXPECT_FALSE(hdbc.Connected());
    EXPECT_EQ(hdbc.Handle(), nullptr);

    // The reader's statement went with the connection: it is neither used nor freed again.
    try {
        reader->Next();
        FAIL() << "fetched on a closed connection";
    } catch (const EODBC& failure) {
        EXPECT_EQ(failure.Message(), "Invalid ODBC Handle");
    }

    TraceLog trace;
    query->Open();
    EXPECT_EQ(trace.Calls("SQLDriverConnect"), 1);
    EXPECT_TRUE(hdbc.Connected());
    EXPECT_NE(query->Fields(0).AsString(), firstPid);

    reader->Open();  // a new statement on the new connection
    EXPECT_EQ(reader->Fields(0).AsString(), "1");
    reader.reset();
    query.reset();
}

// The updater runs each statement on a new query. After the server has ended the connection,
// psqlODBC answers the first such statement with HY000 (the server's FATAL text), which is no
// connection-class failure and closes nothing; it answers the next one with 08S01, after
// which the connection is closed, and the one after that connects anew.
TEST_F(ConnectionTest, FreshStatementsAfterTheServerEndedTheConnection)
{
    THdbc hdbc;
    packtest::Configure(hdbc);
    hdbc.Connect();
    const std::string firstPid = packtest::Scalar(hdbc, "SELECT pg_backend_pid()");
    Sql sql;
    TerminateBackend(sql, firstPid);

    try {
        packtest::Exec(hdbc, "SELECT 1");
        FAIL() << "ran on a terminated connection";
    } catch (const EODBC& failure) {
        EXPECT_EQ(failure.Records().at(0).sqlState, "HY000");
        EXPECT_NE(failure.Message().find("terminating connection due to administrator command"), std::string::npos);
        EXPECT_FALSE(failure.IsConnectionFailure());
    }
    EXPECT_TRUE(hdbc.Connected());

    try {
        packtest::Exec(hdbc, "SELECT 1");
        FAIL() << "ran on a lost connection";
    } catch (const EODBC& failure) {
        EXPECT_EQ(failure.Records().at(0).sqlState, "08S01");
        EXPECT_TRUE(hdbc.Connected());
    }
    EXPECT_FALSE(hdbc.Connected());

    TraceLog trace;
    EXPECT_NE(packtest::Scalar(hdbc, "SELECT pg_backend_pid()"), firstPid);
    EXPECT_EQ(trace.Calls("SQLDriverConnect"), 1);
}

TEST_F(ConnectionTest, FailureDisposedOfAfterItsConnectionIsGoneDoesNoHarm)
{
    std::optional<EODBC> kept;
    {
        THdbc hdbc;
        packtest::Configure(hdbc);
        auto query = packtest::Query(hdbc, "SELECT pg_backend_pid()");
        query->Open();
        const std::string pid = query->Fields(0).AsString();
        Sql sql;
        TerminateBackend(sql, pid);
        try {
            query->Open();
        } catch (const EODBC& failure) {
            kept = failure;
        }
        ASSERT_TRUE(kept);
        EXPECT_TRUE(kept->IsConnectionFailure());
        EXPECT_TRUE(hdbc.Connected());  // the copy still holds it
    }
    kept.reset();  // the connection component is gone by now
}

TEST_F(ConnectionTest, ConnectionDestroyedBeforeItsDataSet)
{
    Sql sql;
    auto hdbc = std::make_unique<THdbc>();
    packtest::Configure(*hdbc);
    auto query = packtest::Query(*hdbc, "SELECT g FROM generate_series(1, 3) g");
    query->Open();
    hdbc.reset();
    EXPECT_EQ(ConnectionsAfterSettling(sql), 0);
    query->Close();
    query.reset();
}

// --- Release of handles ---

TEST_F(ConnectionTest, HundredConnectionsLeaveNothingBehind)
{
    Sql sql;
    {
        // The first connection loads the driver and its libraries; count from after it.
        THdbc warmUp;
        packtest::Configure(warmUp);
        warmUp.Connect();
        packtest::Exec(warmUp, "SELECT 1");
    }
    ASSERT_EQ(ConnectionsAfterSettling(sql), 0);
    const int filesBefore = testsupport::OpenFilesOfThisProcess();
    ASSERT_GT(filesBefore, 0);
    for (int i = 0; i < 100; ++i) {
        THdbc hdbc;
        packtest::Configure(hdbc);
        hdbc.Connect();
        auto query = packtest::Query(hdbc, "SELECT 1");
        query->Open();
    }
    EXPECT_EQ(ConnectionsAfterSettling(sql), 0);
    // A leak would show as one file (the socket) per connection; allow the odd file of Wine.
    EXPECT_LE(testsupport::OpenFilesOfThisProcess() - filesBefore, 3);
}

}  // namespace
