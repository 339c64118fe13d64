// One call at a time: a call that starts while another is in progress, from a host's
// message handler or from another thread, fails on its own and leaves the other alone. And
// a server connection that dies in the middle of a script.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/updater/DllHost.h"

using namespace dlltest;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A call as a host would make it, by the function pointers and with the test login.
int CheckNow(const std::string& dir)
{
    const Login l;
    return Dll().UpdateNeeded(dir.c_str(), l.node.c_str(), l.database.c_str(), l.user.c_str(), l.password.c_str(),
                              l.driver.c_str(), "A");
}

int RunNow(const std::string& dir, const char* version)
{
    const Login l;
    return Dll().PerformUpdate(dir.c_str(), l.node.c_str(), l.database.c_str(), l.user.c_str(), l.password.c_str(),
                               l.driver.c_str(), "0", version);
}

}  // namespace

class DllBusyTest : public DllCallTest {
protected:
    void SetUp() override
    {
        DllCallTest::SetUp();
        dir = Folder("busy");
        WriteManifest(dir, {{"s1.sql", "V1_0_0_1"}});
        WriteScript(dir, "s1.sql", {Note("s1")});
    }

    // What the second call saw and gave.
    struct Inner {
        int result = -1;
        std::size_t updateWindows = 99;  // of the call in progress, when the second one returned
        bool updateWindowVisible = false;
    };
    static void NoteAfter(Inner& inner, int result)
    {
        inner.result = result;
        inner.updateWindows = UpdateWindows().size();
        inner.updateWindowVisible = AnyUpdateWindowVisible();
    }

    std::string dir;
};

TEST_F(DllBusyTest, ACallFromAHandlerDuringAConnectionWaitFailsAndTheRunGoesOn)
{
    // The first login fails; the host's handler runs in the wait after it, mends the
    // password and calls again.
    db->Exec("DROP ROLE IF EXISTS mt_dll_retry");
    db->Exec("CREATE ROLE mt_dll_retry LOGIN PASSWORD 'old'");
    db->Exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO mt_dll_retry");
    db->Exec("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO mt_dll_retry");
    Login login;
    login.user = "mt_dll_retry";
    login.password = "new";
    Inner inner;
    HostWindow host([&] {
        db->Exec("ALTER ROLE mt_dll_retry PASSWORD 'new'");
        NoteAfter(inner, CheckNow(dir));
    });
    host.Post();
    const std::string before = ServerNow();

    EXPECT_EQ(Run(dir, "V1_0_0_1", "0", login), 0);

    EXPECT_EQ(host.Dispatched(), 1);
    EXPECT_EQ(inner.result, 2);
    EXPECT_EQ(inner.updateWindows, 1u);
    EXPECT_TRUE(inner.updateWindowVisible);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "UpdateNeeded: another update call is still in progress");
    EXPECT_EQ(Ran(), std::vector<std::string>{"s1"});
    EXPECT_TRUE(StampedSince("V1_0_0_1", before));
}

TEST_F(DllBusyTest, ACallFromAHandlerDuringTheFinalWaitFailsAndTheCheckKeepsItsAnswer)
{
    Inner inner;
    HostWindow host([&] { NoteAfter(inner, RunNow(dir, "V9_9_9_9")); });
    // Posted when the check's window goes, which is at the start of its final wait.
    CallEvents events([&](CallEvents::Kind kind) {
        if (kind == CallEvents::WindowDestroyed) host.Post();
    });

    EXPECT_EQ(Check(dir), 1);

    EXPECT_EQ(host.Dispatched(), 1);
    EXPECT_EQ(inner.result, 2);
    EXPECT_EQ(inner.updateWindows, 0u);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "PerformUpdate: another update call is still in progress");
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(Version(), "V1_0_0_0");
}

TEST_F(DllBusyTest, ACallFromAnotherThreadFailsAndTheRunGoesOn)
{
    WriteScript(dir, "s1.sql", {Note("s1 before"), "SELECT pg_sleep(1.5)", Note("s1 after")});
    Inner inner;
    std::thread other([&] {
        for (int i = 0; i < 1000 && !AnyUpdateWindowVisible(); ++i) Sleep(10);
        NoteAfter(inner, CheckNow(dir));
    });
    const std::string before = ServerNow();

    EXPECT_EQ(Run(dir, "V1_0_0_1"), 0);
    other.join();

    EXPECT_EQ(inner.result, 2);
    EXPECT_EQ(inner.updateWindows, 1u) << "the run was still at work when the other call returned";
    EXPECT_TRUE(inner.updateWindowVisible);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "UpdateNeeded: another update call is still in progress");
    EXPECT_EQ(Ran(), (std::vector<std::string>{"s1 before", "s1 after"}));
    EXPECT_TRUE(StampedSince("V1_0_0_1", before));

    // With nothing in progress another thread may call.
    int later = -1;
    std::thread([&] { later = CheckNow(dir); }).join();
    EXPECT_EQ(later, 0);
    ExpectNothingLeft();
    EXPECT_EQ(Boxes().size(), 1u);
}

// The server ends the call's session in the middle of a long statement. A real stop of the
// cluster would disturb the other test programs that share it, so the test terminates the
// backend of the call's connection instead, which the driver meets the same way.
TEST_F(DllBusyTest, AServerSessionEndingInTheMiddleOfAScriptFailsTheRunAndTheNextCallWorks)
{
    WriteManifest(dir, {{"s1.sql", "V1_0_0_1"}, {"s2.sql", "V1_0_0_2"}});
    WriteScript(dir, "s1.sql", {Note("s1 before"), "SELECT pg_sleep(60)", Note("s1 after")});
    WriteScript(dir, "s2.sql", {Note("s2")});
    std::atomic<bool> terminated{false};
    // Its connection of its own ends with the thread, before the run's box has closed.
    std::thread stopper([&] {
        Sql killer;
        for (int i = 0; i < 2000 && !terminated; ++i) {
            const auto pid = killer.Scalar(
                "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
                "AND query LIKE '%pg_sleep(60)%'");
            if (pid) {
                Sleep(200);  // well inside the statement
                killer.Exec("SELECT pg_terminate_backend(" + *pid + ")");
                terminated = true;
            } else {
                Sleep(10);
            }
        }
    });

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Run(dir, "V1_0_0_2"), 2);
    stopper.join();

    EXPECT_TRUE(terminated);
    EXPECT_LT(MillisecondsBetween(start, Clock::now()), 30000) << "the statement ran to its end";
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Contains(Boxes()[0].text, "terminating connection due to administrator command")) << Boxes()[0].text;
    EXPECT_EQ(Ran(), std::vector<std::string>{"s1 before"});
    EXPECT_EQ(Version(), "V1_0_0_0");

    // The library is whole: the next calls connect afresh and work.
    EXPECT_EQ(Check(dir), 1);
    const std::string other = Folder("after-stop");
    WriteManifest(other, {{"s.sql", "V1_0_0_1"}});
    WriteScript(other, "s.sql", {Note("after")});
    const std::string before = ServerNow();
    EXPECT_EQ(Run(other, "V1_0_0_1"), 0);
    EXPECT_EQ(Ran(), (std::vector<std::string>{"s1 before", "after"}));
    EXPECT_TRUE(StampedSince("V1_0_0_1", before));
    EXPECT_EQ(Boxes().size(), 1u);
}
