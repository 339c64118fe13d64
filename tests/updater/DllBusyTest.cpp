// One call at a time: a call that starts while another is in progress, from a host's
// message handler or from another thread, fails on its own and leaves the other alone. A
// host's messages of its own to the update window, which change nothing. And a server
// connection that dies in the middle of a script.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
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

// What hosts post to every window of their thread to tell of changes of their own: each
// number from WM_APP to WM_APP + 1023 without parameters, and WM_APP + 0x100 (the window
// layer's release request) with parameters of the host's. A hook on the thread counts those
// taken off the queue for the window they were posted to.
class HostNotices {
public:
    static constexpr UINT kReleaseNumber = WM_APP + 0x100;

    HostNotices()
    {
        active_ = this;
        hook_ = SetWindowsHookExA(WH_GETMESSAGE, &Proc, nullptr, GetCurrentThreadId());
    }
    ~HostNotices()
    {
        UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    HostNotices(const HostNotices&) = delete;
    HostNotices& operator=(const HostNotices&) = delete;

    static std::size_t PerRound() { return 1024 + std::size(kForeign); }

    void PostTo(HWND window)
    {
        target_ = window;
        ++rounds_;
        for (UINT n = 0; n < 1024; ++n) posted_ += PostMessageA(window, WM_APP + n, 0, 0) != FALSE;
        for (const Parameters& p : kForeign)
            posted_ += PostMessageA(window, kReleaseNumber, p.wParam, p.lParam) != FALSE;
    }
    // To the update window among the windows of the calling thread, as a host reaches it.
    void PostToTheUpdateWindow()
    {
        EnumThreadWindows(GetCurrentThreadId(), &PostToUpdateWindow, reinterpret_cast<LPARAM>(this));
    }

    std::size_t Rounds() const { return rounds_; }
    std::size_t Posted() const { return posted_; }
    std::size_t TakenOff() const { return takenOff_; }  // also read from another thread

private:
    struct Parameters {
        WPARAM wParam;
        LPARAM lParam;
    };
    static constexpr Parameters kForeign[] = {{1, 0}, {0, 1}, {0x100, 0x100}, {~WPARAM(0), -1}};

    static bool IsNotice(const MSG& m)
    {
        if (m.message < WM_APP || m.message >= WM_APP + 1024) return false;
        if (m.wParam == 0 && m.lParam == 0) return true;
        for (const Parameters& p : kForeign)
            if (m.message == kReleaseNumber && m.wParam == p.wParam && m.lParam == p.lParam) return true;
        return false;
    }
    static BOOL CALLBACK PostToUpdateWindow(HWND window, LPARAM self)
    {
        if (IsUpdateWindow(window)) reinterpret_cast<HostNotices*>(self)->PostTo(window);
        return TRUE;
    }
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam)
    {
        HostNotices* self = active_;
        const MSG* m = reinterpret_cast<const MSG*>(lParam);
        if (self && code == HC_ACTION && (wParam & PM_REMOVE) && m->hwnd == self->target_ && IsNotice(*m))
            ++self->takenOff_;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline HostNotices* active_ = nullptr;
    HHOOK hook_ = nullptr;
    HWND target_ = nullptr;
    std::atomic<std::size_t> rounds_{0};
    std::atomic<std::size_t> posted_{0};
    std::atomic<std::size_t> takenOff_{0};
};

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

    // Rights on the tables of the moment, for a run under such a role.
    void GrantTables(const std::string& role)
    {
        db->Exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + role);
        db->Exec("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + role);
    }

    std::string dir;
};

TEST_F(DllBusyTest, ACallFromAHandlerDuringAConnectionWaitFailsAndTheRunGoesOn)
{
    // The first login fails; the host's handler runs in the wait after it, mends the
    // password and calls again.
    const Login login = RoleLogin("mt_dll_retry", "old", "new");
    GrantTables("mt_dll_retry");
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
    CallEvents events([&](CallEvents::Kind kind, HWND) {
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

// The host's notices reach the update window in the waits between refused logins, from a
// handler of the host that a clock of its own wakes; the window is destroyed once, while the
// connection box is up, at the first dispatch after the call's own request.
TEST_F(DllBusyTest, AHostsNoticesDuringTheWaitsOfARefusedLoginLeaveTheUpdateWindowAlone)
{
    const Login login = RoleLogin("mt_dll_notices", "right", "wrong");
    struct Case {
        const char* why;
        bool run;
    } cases[] = {{"check", false}, {"run", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        HostNotices notices;
        bool boxUp = false;
        std::size_t takenOffAtDestruction = 0;
        std::atomic<int> handled{0};
        HostWindow host([&] {
            if (!boxUp) notices.PostToTheUpdateWindow();
            ++handled;
        });
        CallEvents events([&](CallEvents::Kind kind, HWND) {
            if (kind == CallEvents::BoxCreated) boxUp = true;
            if (kind == CallEvents::WindowDestroyed) takenOffAtDestruction = notices.TakenOff();
        });
        std::atomic<bool> stop{false};
        // The next tick once the last one and its notices are dispatched: ticks that came
        // faster than they are handled would keep every dispatch from ending.
        std::thread clock([&] {
            while (!stop) {
                const int before = handled;
                host.Post();
                while (!stop && (handled == before || notices.TakenOff() < notices.Posted())) Sleep(5);
                Sleep(100);
            }
        });

        const int result = c.run ? Run(dir, "V1_0_0_1", "0", login) : Check(dir, "A", login);
        stop = true;
        clock.join();
        while (host.StillQueued()) continue;  // drops the clock's last ticks, never dispatched

        EXPECT_EQ(result, 2);
        ASSERT_FALSE(Boxes().empty());
        EXPECT_EQ(Boxes().back().text.rfind("InitDBAndConnect: ", 0), 0u) << Boxes().back().text;
        EXPECT_GE(notices.Rounds(), 2u) << "in more than one wait";
        EXPECT_EQ(notices.Posted(), notices.Rounds() * HostNotices::PerRound());
        EXPECT_EQ(takenOffAtDestruction, notices.Posted()) << "all dispatched to the living window";
        using K = CallEvents::Kind;
        EXPECT_EQ(events.Kinds(), (std::vector<K>{K::WindowCreated, K::BoxCreated, K::WindowDestroyed, K::BoxDestroyed}));
    }
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(Version(), "V1_0_0_0");
}

// A successful run with the host's notices waiting in the queue: posted when the window is
// made, they are dispatched in the final wait ahead of the call's own release request;
// posted in the wait after a refused first login, they are dispatched there. Either way the
// run goes on, and the window is destroyed once, at the start of the final wait.
TEST_F(DllBusyTest, AHostsNoticesToTheUpdateWindowLeaveASuccessfulRunAlone)
{
    const Login retried = RoleLogin("mt_dll_notices_retry", "old", "new");
    struct Case {
        const char* why;
        bool inARetryWait;
    } cases[] = {{"posted at the window's creation", false}, {"posted in a retry wait", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ResetTables();
        GrantTables(retried.user);
        HostNotices notices;
        std::size_t takenOffAtDestruction = 0;
        HostWindow host([&] {
            db->Exec("ALTER ROLE mt_dll_notices_retry PASSWORD 'new'");
            notices.PostToTheUpdateWindow();
        });
        CallEvents events([&](CallEvents::Kind kind, HWND window) {
            if (kind == CallEvents::WindowCreated && !c.inARetryWait) notices.PostTo(window);
            if (kind == CallEvents::WindowDestroyed) takenOffAtDestruction = notices.TakenOff();
        });
        if (c.inARetryWait) host.Post();
        const std::string before = ServerNow();

        EXPECT_EQ(Run(dir, "V1_0_0_1", "0", c.inARetryWait ? retried : Login()), 0);
        const Clock::time_point returned = Clock::now();

        EXPECT_EQ(host.Dispatched(), c.inARetryWait ? 1 : 0);
        EXPECT_EQ(notices.Rounds(), 1u);
        EXPECT_EQ(notices.Posted(), HostNotices::PerRound());
        EXPECT_EQ(takenOffAtDestruction, notices.Posted()) << "all dispatched to the living window";
        EXPECT_EQ(Ran(), std::vector<std::string>{"s1"});
        EXPECT_TRUE(StampedSince("V1_0_0_1", before));
        using K = CallEvents::Kind;
        EXPECT_EQ(events.Kinds(), (std::vector<K>{K::WindowCreated, K::WindowDestroyed}));
        ASSERT_NE(events.First(CallEvents::WindowDestroyed), nullptr);
        EXPECT_GE(MillisecondsBetween(events.First(CallEvents::WindowDestroyed)->at, returned), 500);
    }
    EXPECT_TRUE(Boxes().empty());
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
