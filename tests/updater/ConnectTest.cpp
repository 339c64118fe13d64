// Connecting the update window: attribute lines, nine attempts with waits, the hourglass,
// and the end of the connection with the window; and the window's own layout.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/support/HostWindow.h"
#include "tests/updater/ServerLog.h"
#include "tests/updater/WindowTestSupport.h"

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

int CountOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

// Failed logins of `role` that the server logged since the mark.
int FailedLogins(const ServerLog& log, const std::string& role)
{
    return CountOf(log.Read(), "password authentication failed for user \"" + role + "\"");
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

class ConnectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FreshDatabase(); }
    Sql admin{"postgres"};

    void MakeRole(const std::string& role, const std::string& password)
    {
        admin.Exec("DROP ROLE IF EXISTS " + role);
        admin.Exec("CREATE ROLE " + role + " LOGIN PASSWORD " + Quote(password));
    }
};

// The window as its own layout builds it: the caption, the outer size, and the two bars,
// rows of a table copy above, statements of a script below.
TEST_F(ConnectTest, TheUpdateWindowHasItsCaptionSizeAndBarsInPlace)
{
    auto form = MakeWindow();
    char caption[64] = {};
    GetWindowTextA(form->Handle(), caption, sizeof caption);
    EXPECT_STREQ(caption, "Update Database");
    RECT window{};
    GetWindowRect(form->Handle(), &window);
    EXPECT_EQ(window.right - window.left, 360);
    EXPECT_EQ(window.bottom - window.top, 80);
    struct Case {
        const char* name;
        const vcl::TProgressBar& bar;
        LONG top;
    } cases[] = {{"ProgressBarInsert", form->ProgressBarInsert, 10}, {"ProgressBarMain", form->ProgressBarMain, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(GetParent(c.bar.Handle()), form->Handle());
        RECT bar{};
        GetWindowRect(c.bar.Handle(), &bar);
        MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&bar), 2);
        EXPECT_EQ(bar.left, 10);
        EXPECT_EQ(bar.top, c.top);
        EXPECT_EQ(bar.right - bar.left, 336);
        EXPECT_EQ(bar.bottom - bar.top, 16);
    }
    ReleaseAndDispatch(std::move(form));
}

TEST_F(ConnectTest, EachDatabaseTypeSendsItsAttributeLinesAndTheCallersDriver)
{
    const std::string login = "UID=" + UserName() + ";PWD=" + Password() + ";DRIVER=" + DriverName() + ";";
    struct Case {
        std::int32_t type;
        std::string expected;
    } cases[] = {
        {0, login + "ServerNode=test-node;ServerDB=TESTDB;"},
        {1, login + "DBQ=TESTDB;"},
    };
    for (const Case& c : cases) {
        auto form = MakeWindow(c.type);
        form->HdbcSapDB.DataSource = "left over";
        vcl::Screen().SetCursor(vcl::crDefault);
        HostWindow host(nullptr);
        host.Post();

        form->InitDBAndConnect();

        EXPECT_TRUE(form->HdbcSapDB.Connected());
        EXPECT_EQ(form->HdbcSapDB.ConnectionText(), c.expected);  // no DSN part, no "SAP DB"
        EXPECT_EQ(vcl::Screen().Cursor(), vcl::crDefault);
        EXPECT_TRUE(host.StillQueued()) << "the first attempt succeeded, so nothing may have waited";
        ReleaseAndDispatch(std::move(form));
    }
}

TEST_F(ConnectTest, RefusedLoginMakesNineAttemptsWithAWaitAfterEach)
{
    MakeRole("mt_refused", "right");
    auto form = MakeWindow();
    form->FUserName = "mt_refused";
    form->FPassword = "wrong";
    vcl::Screen().SetCursor(vcl::crDefault);
    // What a handler of the host sees of the cursor in the wait after the first attempt.
    struct {
        vcl::TCursor layer = vcl::crDefault;
        HCURSOR shown = nullptr;
    } inWait;
    HostWindow host([&] { inWait = {vcl::Screen().Cursor(), GetCursor()}; });
    host.Post();
    const ServerLog log;
    const auto start = Clock::now();

    try {
        form->InitDBAndConnect();
        FAIL() << "connected with a wrong password";
    } catch (const vcl::Exception& failure) {
        EXPECT_EQ(typeid(failure), typeid(vcl::Exception));
        EXPECT_EQ(failure.Message().rfind("InitDBAndConnect: ", 0), 0u) << failure.Message();
        EXPECT_NE(failure.Message().find("password authentication failed for user \"mt_refused\""), std::string::npos)
            << failure.Message();
    }
    EXPECT_GE(MillisecondsSince(start), 9 * 500);
    EXPECT_EQ(FailedLogins(log, "mt_refused"), 9);
    EXPECT_EQ(host.Dispatched(), 1);
    EXPECT_EQ(inWait.layer, vcl::crHourGlass);
    EXPECT_EQ(inWait.shown, LoadCursorA(nullptr, IDC_WAIT));
    EXPECT_EQ(vcl::Screen().Cursor(), vcl::crDefault);
    EXPECT_FALSE(form->HdbcSapDB.Connected());
    ReleaseAndDispatch(std::move(form));
}

TEST_F(ConnectTest, LoginThatWorksAtTheSecondAttemptWaitsOnce)
{
    MakeRole("mt_second", "old");
    auto form = MakeWindow();
    form->FUserName = "mt_second";
    form->FPassword = "new";
    // The host's handler runs in the wait after the first attempt and mends the password.
    HostWindow host([&] { admin.Exec("ALTER ROLE mt_second PASSWORD 'new'"); });
    host.Post();
    vcl::Screen().SetCursor(vcl::crHourGlass);
    const ServerLog log;
    const auto start = Clock::now();

    form->InitDBAndConnect();

    EXPECT_TRUE(form->HdbcSapDB.Connected());
    EXPECT_EQ(host.Dispatched(), 1);
    EXPECT_GE(MillisecondsSince(start), 500);
    EXPECT_EQ(FailedLogins(log, "mt_second"), 1);
    EXPECT_EQ(vcl::Screen().Cursor(), vcl::crHourGlass);  // the noted cursor, whatever it was
    vcl::Screen().SetCursor(vcl::crDefault);
    ReleaseAndDispatch(std::move(form));
}

TEST_F(ConnectTest, AnOpenConnectionIsKeptWithoutAttempt)
{
    auto form = MakeWindow();
    form->InitDBAndConnect();
    form->FPassword = "no longer right";
    HostWindow host(nullptr);
    host.Post();

    form->InitDBAndConnect();

    EXPECT_TRUE(form->HdbcSapDB.Connected());
    EXPECT_TRUE(host.StillQueued());
    ReleaseAndDispatch(std::move(form));
}

TEST_F(ConnectTest, TheConnectionEndsWhenTheReleaseIsDispatchedAndNotBefore)
{
    Sql observer;
    auto form = MakeWindow();
    form->InitDBAndConnect();
    ASSERT_EQ(ConnectionsToDatabase(observer), 1);

    vcl::TForm::Release(std::move(form));
    EXPECT_EQ(ConnectionsToDatabase(observer), 1) << "released, but not yet dispatched";
    updater::Delay(100);
    // The server notices the end of a session a moment after the client closed it.
    for (int i = 0; i < 50 && ConnectionsToDatabase(observer) != 0; ++i) Sleep(20);
    EXPECT_EQ(ConnectionsToDatabase(observer), 0);
}


TEST_F(ConnectTest, HundredWindowsWithConnectionsLeaveNothingBehind)
{
    Sql observer;
    auto cycle = [] {
        auto form = MakeWindow();
        form->InitDBAndConnect();
        ReleaseAndDispatch(std::move(form));
    };
    cycle();  // the environment and the window class are made once per process
    const int files = OpenFilesOfThisProcess();
    const int windows = WindowsOfThisThread();
    ASSERT_GT(files, 0);

    for (int i = 0; i < 100; ++i) cycle();

    for (int i = 0; i < 50 && ConnectionsToDatabase(observer) != 0; ++i) Sleep(20);
    EXPECT_EQ(ConnectionsToDatabase(observer), 0);
    EXPECT_EQ(OpenFilesOfThisProcess(), files);
    EXPECT_EQ(WindowsOfThisThread(), windows);
}
