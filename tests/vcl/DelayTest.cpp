// The updater's wait: at least the time asked for, dispatching what wakes it while time
// remains, and nothing after the time is up. Timings are lower bounds only.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/vcl/TestWindows.h"
#include "updater/Delay.h"
#include "vcl/Forms.h"

using std::chrono::milliseconds;
using testwindows::Clock;
using testwindows::CountingWindow;
using testwindows::Queued;
using testwindows::TestForm;

namespace {

// WM_APP and above is left to applications, so no system message is counted as a probe.
constexpr UINT kProbe = WM_APP + 1;

milliseconds TimedDelay(std::int32_t ms)
{
    const Clock::time_point start = Clock::now();
    updater::Delay(ms);
    // The cast cuts fractions off, so a wait of 299.9 ms counts as 299 and misses a bound of 300.
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class DelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs after host was created, so messages posted at window creation or left by an earlier
        // test are off the queue before the test begins.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    CountingWindow host;
};

}  // namespace

TEST_F(DelayTest, WaitWithoutMessagesLastsItsTimeAndDispatchesNothing)
{
    EXPECT_GE(TimedDelay(300).count(), 300);
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(DelayTest, MessagePostedBeforeTheWaitIsDispatchedAndTheWaitStillLastsItsTime)
{
    const Clock::time_point start = Clock::now();
    PostMessageA(host.Handle(), kProbe, 0, 0);
    EXPECT_GE(TimedDelay(300).count(), 300);
    ASSERT_EQ(host.Count(kProbe), 1u);
    EXPECT_LT(host.Messages()[0].at - start, milliseconds(300));  // at the first wake
}

TEST_F(DelayTest, ReleaseRequestedJustBeforeTheWaitDestroysTheFormDuringIt)
{
    bool destroyed = false;
    auto form = std::make_unique<TestForm>(destroyed);
    // The handle is taken while the test still owns the form. Release takes ownership, so
    // afterwards this handle and the destroyed flag are what is left to watch.
    const HWND window = form->Handle();
    vcl::TForm::Release(std::move(form));
    EXPECT_GE(TimedDelay(200).count(), 200);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(DelayTest, QuitMessageIsTakenOffTheQueue)
{
    // Windows hands out WM_QUIT only once no posted message is left, so the probe comes first
    // although it was posted second. The wait takes the quit message without posting it again, as
    // the filtered PeekMessageA shows.
    PostQuitMessage(0);
    PostMessageA(host.Handle(), kProbe, 0, 0);
    updater::Delay(100);
    EXPECT_EQ(host.Count(kProbe), 1u);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(DelayTest, MessagePostedFromAnotherThreadDuringTheWaitIsDispatched)
{
    const Clock::time_point start = Clock::now();
    const HWND target = host.Handle();
    std::thread poster([&] {
        // Counted from start, so the time the thread needs to begin does not shift the post, which
        // is due 300 ms before the wait ends.
        std::this_thread::sleep_until(start + milliseconds(100));
        PostMessageA(target, kProbe, 0, 0);
    });
    updater::Delay(400);
    const Clock::time_point end = Clock::now();
    poster.join();
    EXPECT_GE(end - start, milliseconds(400));
    ASSERT_EQ(host.Count(kProbe), 1u);
    EXPECT_LT(host.Messages()[0].at - start, milliseconds(400));  // while time remained, not after
}

TEST_F(DelayTest, MessageSentFromAnotherThreadDuringTheWaitIsDelivered)
{
    const Clock::time_point start = Clock::now();
    const HWND target = host.Handle();
    std::thread sender([&] {
        std::this_thread::sleep_until(start + milliseconds(100));
        // Returns once the waiting thread has handled it; limited, so that a wait that never
        // looks at sent messages fails the test instead of hanging it.
        DWORD_PTR result = 0;
        SendMessageTimeoutA(target, kProbe, 0, 0, SMTO_NORMAL, 5000, &result);
    });
    updater::Delay(400);
    // Joined only after the wait: a sent message is handled by the thread that owns the window,
    // and that thread would otherwise block here while the sender waits for it.
    sender.join();
    EXPECT_GE(Clock::now() - start, milliseconds(400));
    EXPECT_EQ(host.Count(kProbe), 1u);
}

TEST_F(DelayTest, MessagePostedAfterTheTimeIsUpStaysInTheQueue)
{
    const Clock::time_point start = Clock::now();
    const HWND target = host.Handle();
    std::thread poster([&] {
        std::this_thread::sleep_until(start + milliseconds(300 + 150));
        PostMessageA(target, kProbe, 0, 0);
    });
    updater::Delay(300);
    // The join makes sure the probe has been posted before the count. It dispatches nothing, so
    // the message must still be queued.
    poster.join();
    EXPECT_EQ(host.Count(kProbe), 0u);
    EXPECT_TRUE(Queued(host.Handle(), kProbe));
}

TEST_F(DelayTest, TimerMessagesDoNotWakeTheWait)
{
    SetTimer(host.Handle(), 1, 10, nullptr);
    // The timer comes due about 20 times during this wait.
    updater::Delay(200);
    KillTimer(host.Handle(), 1);
    EXPECT_EQ(host.Count(WM_TIMER), 0u);
}
