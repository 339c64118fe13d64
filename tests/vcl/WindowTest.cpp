// The window layer as a host sees it through the Win32 API. Needs a display (Xvfb).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/MessageBoxCloser.h"
#include "tests/updater/BarWatch.h"
#include "tests/vcl/TestWindows.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

using testsupport::BarWatch;
using testsupport::MessageBoxCloser;
using testsupport::SeenMessageBox;
using testwindows::BarsForm;
using testwindows::CountingWindow;
using testwindows::Queued;
using testwindows::TestForm;

namespace {

// The program's file is "VCL_Window.Test.exe": cut at the first ".", first letter kept, the
// rest in lower case.
const char kTitle[] = "Vcl_window";

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// A child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child)
{
    RECT rect = WindowRect(child);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void DrainQueue()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT) DispatchMessageA(&msg);
    }
}

class WindowTest : public ::testing::Test {
protected:
    void TearDown() override { DrainQueue(); }
};

}  // namespace

TEST_F(WindowTest, FormHasTheLayoutsCaptionSizeFrameColourAndFontAndStartsInvisible)
{
    BarsForm form;
    const HWND window = form.Handle();
    ASSERT_TRUE(IsWindow(window));

    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Update Database");

    const RECT rect = WindowRect(window);
    EXPECT_EQ(rect.right - rect.left, 360);
    EXPECT_EQ(rect.bottom - rect.top, 80);

    const LONG style = GetWindowLongA(window, GWL_STYLE);
    for (LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    }
    EXPECT_FALSE(style & (WS_CHILD | WS_POPUP | WS_DISABLED));
    EXPECT_EQ(GetParent(window), nullptr);  // no owner

    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(form.Visible());

    EXPECT_EQ(GetClassLongPtrA(window, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    // The class belongs to the module of the layer's code, which here is the test program.
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetClassLongPtrA(window, GCLP_HMODULE)), vcl::Application().Instance());
    EXPECT_EQ(vcl::Application().Instance(), GetModuleHandleA(nullptr));

    const auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA logFont{};
    ASSERT_NE(GetObjectA(font, sizeof logFont, &logFont), 0);
    EXPECT_EQ(logFont.lfHeight, -11);
    EXPECT_STREQ(logFont.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(SendMessageA(form.ProgressBarMain.Handle(), WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
}

TEST_F(WindowTest, ShowCentresOnThePrimaryScreenAtTheFirstShowingOnly)
{
    BarsForm form;
    form.Show();
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    EXPECT_TRUE(form.Visible());

    const RECT rect = WindowRect(form.Handle());
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - 360) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - 80) / 2);
    EXPECT_EQ(rect.right - rect.left, 360);
    EXPECT_EQ(rect.bottom - rect.top, 80);

    form.Hide();
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
    EXPECT_FALSE(form.Visible());

    // Moved by the user, shown again: it stays where it was put.
    SetWindowPos(form.Handle(), nullptr, 5, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    form.Show();
    EXPECT_EQ(WindowRect(form.Handle()).left, 5);
    EXPECT_EQ(WindowRect(form.Handle()).top, 7);
}

TEST_F(WindowTest, ProgressBarsSitWhereTheLayoutPutsThemWithRange0To100)
{
    BarsForm form;
    struct Case {
        const vcl::TProgressBar& bar;
        LONG top;
    } cases[] = {{form.ProgressBarMain, 30}, {form.ProgressBarInsert, 10}};
    for (const Case& c : cases) {
        const HWND bar = c.bar.Handle();
        ASSERT_TRUE(IsWindow(bar));
        EXPECT_EQ(GetParent(bar), form.Handle());
        char cls[32] = {};
        GetClassNameA(bar, cls, sizeof cls);
        EXPECT_STREQ(cls, PROGRESS_CLASSA);

        const RECT rect = ChildRect(bar);
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, c.top);
        EXPECT_EQ(rect.right - rect.left, 336);
        EXPECT_EQ(rect.bottom - rect.top, 16);

        PBRANGE range{};
        SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(range.iLow, 0);
        EXPECT_EQ(range.iHigh, 100);
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
        EXPECT_EQ(c.bar.Position(), 0);
        EXPECT_EQ(c.bar.Max(), 100);

        const LONG style = GetWindowLongA(bar, GWL_STYLE);
        EXPECT_FALSE(style & (PBS_SMOOTH | PBS_VERTICAL));
        EXPECT_TRUE(style & WS_VISIBLE);
    }
    // The client area holds both bars with the layout's margin.
    RECT client{};
    GetClientRect(form.Handle(), &client);
    EXPECT_GE(client.right, 10 + 336);
}

TEST_F(WindowTest, ProgressBarSetsMaxAndPositionAndRepaintsWithoutDispatching)
{
    BarsForm form;
    form.Show();
    vcl::TProgressBar& bar = form.ProgressBarInsert;

    bar.SetMax(7);
    PBRANGE range{};
    SendMessageA(bar.Handle(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 7);
    EXPECT_EQ(bar.Max(), 7);

    bar.SetPosition(3);
    EXPECT_EQ(bar.Position(), 3);
    EXPECT_EQ(SendMessageA(bar.Handle(), PBM_GETPOS, 0, 0), 3);
    bar.SetPosition(12);  // held within the range
    EXPECT_EQ(bar.Position(), 7);

    // A host message waiting in the queue is not dispatched by a repaint.
    CountingWindow host;
    PostMessageA(host.Handle(), WM_APP + 1, 0, 0);
    InvalidateRect(bar.Handle(), nullptr, TRUE);
    bar.Repaint();
    EXPECT_FALSE(GetUpdateRect(bar.Handle(), nullptr, FALSE));  // painted already
    EXPECT_EQ(host.Count(WM_APP + 1), 0u);
    EXPECT_TRUE(Queued(host.Handle(), WM_APP + 1));

    // A script without statements: a range of nothing.
    bar.SetMax(0);
    bar.SetPosition(0);
    bar.Repaint();
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Max(), 0);
}

// The bar answers from the position it holds; its control is told a new one only at 0, at
// the maximum, or a hundredth of the range on, so it never trails by that much and paints
// about a hundred times whatever the range.
TEST_F(WindowTest, ProgressBarHoldsEveryPositionAndTellsItsControlWhatCanBeSeen)
{
    BarsForm form;
    form.Show();
    vcl::TProgressBar& bar = form.ProgressBarInsert;
    const auto shown = [&] { return static_cast<int>(SendMessageA(bar.Handle(), PBM_GETPOS, 0, 0)); };

    struct Case {
        int max;
        int told;  // positions told while stepping from 1 to max
    } cases[] = {
        {1, 1}, {7, 7}, {100, 100},  // every step
        {101, 51},                   // every second, and the maximum
        {250, 84},                   // every third, and the maximum
        {10000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("range " + std::to_string(c.max));
        bar.SetMax(c.max);
        bar.SetPosition(0);
        BarWatch watch(bar.Handle());
        std::string wrong;
        for (int position = 1; position <= c.max; ++position) {
            bar.SetPosition(position);
            const int lag = position - shown();
            if (bar.Position() != position || lag < 0 || lag * 100 >= c.max)
                wrong = std::to_string(position) + ": held " + std::to_string(bar.Position()) + ", shown " +
                        std::to_string(shown());
        }
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(watch.positionsSet.size(), static_cast<std::size_t>(c.told));
        EXPECT_EQ(watch.positionsSet.back(), c.max);
        EXPECT_EQ(watch.paints.size(), watch.positionsSet.size());  // a visible bar paints as it is told
        bar.SetPosition(c.max);  // already shown: nothing to tell
        EXPECT_EQ(watch.positionsSet.size(), static_cast<std::size_t>(c.told));
    }

    // Between two tells the control shows less; ShowPosition tells it exactly.
    bar.SetMax(10000);
    bar.SetPosition(0);
    bar.SetPosition(150);
    bar.SetPosition(199);
    EXPECT_EQ(bar.Position(), 199);
    EXPECT_EQ(shown(), 150);
    bar.ShowPosition();
    EXPECT_EQ(shown(), 199);

    // Held within the range, also when a smaller maximum comes after it; and under a smaller
    // maximum, a position the control was not told may be a visible share of the range.
    bar.SetPosition(10050);
    EXPECT_EQ(bar.Position(), 10000);
    bar.SetPosition(5050);
    bar.SetMax(100);
    EXPECT_EQ(bar.Position(), 100);
    EXPECT_EQ(shown(), 100);
    bar.SetMax(10000);
    bar.SetPosition(0);
    bar.SetPosition(50);
    EXPECT_EQ(shown(), 0);
    bar.SetMax(200);
    EXPECT_EQ(shown(), 50);
    bar.SetMax(10000);
    bar.SetPosition(149);  // a hundredth of the range not yet moved...
    bar.SetPosition(-4);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(shown(), 0);  // ...but 0 is told

    // A repaint paints what the control was told since the last one; with nothing told it
    // leaves the bar to the next dispatch like the rest of the window.
    bar.SetPosition(5000);
    InvalidateRect(bar.Handle(), nullptr, TRUE);
    bar.Repaint();
    EXPECT_FALSE(GetUpdateRect(bar.Handle(), nullptr, FALSE));
    bar.SetPosition(5001);
    InvalidateRect(bar.Handle(), nullptr, TRUE);
    bar.Repaint();
    EXPECT_TRUE(GetUpdateRect(bar.Handle(), nullptr, FALSE));
}

TEST_F(WindowTest, CloseBoxAndSystemMenuCloseOnlyHide)
{
    bool destroyed = false;
    auto form = std::make_unique<TestForm>(destroyed);
    const HWND window = form->Handle();

    form->Show();
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(destroyed);

    form->Show();
    PostMessageA(window, WM_CLOSE, 0, 0);
    vcl::Application().ProcessMessages();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(form->Handle(), window);
}

TEST_F(WindowTest, ReleaseDestroysTheFormAtTheFirstDispatchAndNotBefore)
{
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        bool destroyed = false;
        auto form = std::make_unique<BarsForm>(&destroyed);
        if (shown) form->Show();
        const HWND window = form->Handle();
        const HWND bar = form->ProgressBarMain.Handle();

        vcl::TForm::Release(std::move(form));
        EXPECT_FALSE(destroyed);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(Queued(window, vcl::TForm::ReleaseMessage));

        vcl::Application().ProcessMessages();
        EXPECT_TRUE(destroyed);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_FALSE(IsWindow(bar));
    }
}

// Hosts post numbers of their own (WM_APP + n) to every window of their thread, the release
// request's number among them. None of these destroys the form, before its release or while
// its own request waits in the queue behind them; each reaches the form's WndProc.
TEST_F(WindowTest, OnlyTheFormsOwnReleaseRequestDestroysIt)
{
    constexpr UINT kRelease = vcl::TForm::ReleaseMessage;
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        bool destroyed = false;
        auto form = std::make_unique<TestForm>(destroyed);
        if (shown) form->Show();
        const HWND window = form->Handle();
        const auto address = reinterpret_cast<LPARAM>(form.get());
        std::size_t reached = 0;
        form->onMessage = [&](UINT message) { reached += message >= WM_APP && message < 0xC000; };

        // What a host posts, `mark` being the parameter of the form's request once released.
        const auto post = [&](WPARAM mark) {
            struct Foreign {
                UINT message;
                WPARAM wParam;
                LPARAM lParam;
            } const cases[] = {
                {kRelease, 0, address},           // the form's address without the mark
                {kRelease, mark + 1, address},    // another mark
                {kRelease, mark, 0},              // the mark without the address
                {kRelease, mark, address + 4},    // another address
                {kRelease, static_cast<WPARAM>(address), static_cast<LPARAM>(mark)},  // swapped
                {kRelease - 1, mark, address},    // the request's parameters under other numbers
                {kRelease + 1, mark, address},
                {WM_APP, mark, address},
            };
            std::size_t posted = 0;
            for (UINT n = 0; n < 1024; ++n) posted += PostMessageA(window, WM_APP + n, 0, 0) != FALSE;
            for (const Foreign& c : cases) posted += PostMessageA(window, c.message, c.wParam, c.lParam) != FALSE;
            return posted;
        };

        std::size_t posted = post(0);
        vcl::Application().ProcessMessages();
        if (destroyed) {
            (void)form.release();  // deleted already
            FAIL() << "destroyed after " << reached << " of " << posted << " messages, before its release";
        }
        EXPECT_EQ(reached, posted);

        vcl::TForm::Release(std::move(form));
        MSG own{};
        ASSERT_TRUE(PeekMessageA(&own, window, kRelease, kRelease, PM_REMOVE));
        EXPECT_EQ(own.lParam, address);
        // The host's messages ahead of the form's own request, as when they arrive in between.
        posted += post(own.wParam);
        ASSERT_TRUE(PostMessageA(window, kRelease, own.wParam, own.lParam));
        EXPECT_FALSE(destroyed);

        vcl::Application().ProcessMessages();
        EXPECT_TRUE(destroyed);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(reached, posted) << "each reached the form while it lived, before its own request";
    }
}

TEST_F(WindowTest, ReleaseOfAFormWhoseWindowIsGoneDestroysItAtOnce)
{
    bool destroyed = false;
    auto form = std::make_unique<TestForm>(destroyed);
    DestroyWindow(form->Handle());  // from outside, e.g. a host tearing down its windows
    EXPECT_EQ(form->Handle(), nullptr);
    EXPECT_FALSE(form->Visible());
    form->Show();  // nothing to show, no crash
    vcl::TForm::Release(std::move(form));
    EXPECT_TRUE(destroyed);

    vcl::TForm::Release(nullptr);  // nothing to do
}

TEST_F(WindowTest, ProcessMessagesDeliversEveryQueuedMessageOfTheThreadAndSwallowsQuit)
{
    CountingWindow host;
    CountingWindow other;
    PostMessageA(host.Handle(), WM_APP + 1, 1, 0);
    PostQuitMessage(3);
    PostMessageA(other.Handle(), WM_APP + 2, 2, 0);
    PostMessageA(host.Handle(), WM_APP + 1, 3, 0);

    vcl::Application().ProcessMessages();

    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[0].wParam, 1u);
    EXPECT_EQ(host.Messages()[1].wParam, 3u);
    EXPECT_EQ(other.Count(WM_APP + 2), 1u);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));  // the quit message too is gone
}

TEST_F(WindowTest, FailureInOurWindowProcedureIsShownAndDispatchingGoesOn)
{
    constexpr UINT kThrowVcl = WM_APP + 10, kThrowStd = WM_APP + 11, kThrowOther = WM_APP + 12;
    bool destroyed = false;
    TestForm form(destroyed);
    form.onMessage = [](UINT message) {
        if (message == kThrowVcl) throw vcl::EConvertError("'x' ist kein g\xFC" "ltiger Integerwert");
        if (message == kThrowStd) throw std::runtime_error("runtime failure");
        if (message == kThrowOther) throw 42;
    };
    CountingWindow host;
    MessageBoxCloser closer;

    PostMessageA(form.Handle(), kThrowVcl, 0, 0);
    PostMessageA(host.Handle(), WM_APP + 1, 0, 0);
    PostMessageA(form.Handle(), kThrowStd, 0, 0);
    PostMessageA(form.Handle(), kThrowOther, 0, 0);
    PostMessageA(host.Handle(), WM_APP + 2, 0, 0);
    vcl::Application().ProcessMessages();

    ASSERT_TRUE(closer.WaitForBoxes(3));
    const std::vector<SeenMessageBox> boxes = closer.Seen();
    ASSERT_EQ(boxes.size(), 3u);
    // Each box's own loop dispatches the next failure, so the boxes nest in no fixed order.
    std::multiset<std::string> texts;
    for (const SeenMessageBox& box : boxes) texts.insert(box.text);
    EXPECT_EQ(texts, (std::multiset<std::string>{"'x' ist kein g\xFC" "ltiger Integerwert", "runtime failure",
                                                 "Unbekannter Fehler"}));
    for (const SeenMessageBox& box : boxes) {
        EXPECT_EQ(box.caption, kTitle);
        EXPECT_TRUE(box.hasIcon);  // the stop sign
        EXPECT_EQ(box.buttons.size(), 1u);
    }
    EXPECT_EQ(host.Count(WM_APP + 1), 1u);
    EXPECT_EQ(host.Count(WM_APP + 2), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(IsWindow(form.Handle()));
}

TEST_F(WindowTest, TitleIsTheProgramNameCutAtTheFirstDotFirstLetterKept)
{
    EXPECT_EQ(vcl::Application().Title(), kTitle);
}

TEST_F(WindowTest, ShowMessageIsAPlainModalBoxThatDispatchesTheThreadsMessages)
{
    bool destroyed = false;
    TestForm visible(destroyed);  // a window of the thread, as the host's would be
    visible.Show();
    ASSERT_TRUE(IsWindowEnabled(visible.Handle()));

    bool releasedDestroyed = false;
    auto released = std::make_unique<TestForm>(releasedDestroyed);
    const HWND releasedWindow = released->Handle();
    vcl::TForm::Release(std::move(released));

    std::atomic<bool> disabledWhileUp{false};
    std::atomic<bool> releasedWhileUp{false};
    MessageBoxCloser closer([&](HWND, const SeenMessageBox&) {
        disabledWhileUp = !IsWindowEnabled(visible.Handle());
        // The box's own loop dispatches the release request.
        for (int i = 0; i < 200 && IsWindow(releasedWindow); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        releasedWhileUp = !IsWindow(releasedWindow);
    });

    vcl::ShowMessage("InitDBAndConnect: Verbindung fehlgeschlagen");

    ASSERT_EQ(closer.Seen().size(), 1u);
    const SeenMessageBox box = closer.Seen()[0];
    EXPECT_EQ(box.text, "InitDBAndConnect: Verbindung fehlgeschlagen");
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_FALSE(box.hasIcon);
    ASSERT_EQ(box.buttons.size(), 1u);
    EXPECT_EQ(box.buttons[0], "OK");
    // Centred on the screen (to a pixel of rounding).
    EXPECT_NEAR((box.rect.left + box.rect.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((box.rect.top + box.rect.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    EXPECT_TRUE(disabledWhileUp);
    EXPECT_TRUE(IsWindowEnabled(visible.Handle()));
    EXPECT_TRUE(releasedWhileUp);
    EXPECT_TRUE(releasedDestroyed);
    EXPECT_FALSE(destroyed);
}

TEST_F(WindowTest, ScreenCursorShowsTheHourglassAndGoesBack)
{
    EXPECT_EQ(vcl::Screen().Cursor(), vcl::crDefault);
    vcl::Screen().SetCursor(vcl::crHourGlass);
    EXPECT_EQ(vcl::Screen().Cursor(), vcl::crHourGlass);
    EXPECT_EQ(static_cast<int>(vcl::Screen().Cursor()), -11);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));

    const vcl::TCursor noted = vcl::Screen().Cursor();
    vcl::Screen().SetCursor(vcl::crDefault);
    EXPECT_EQ(vcl::Screen().Cursor(), vcl::crDefault);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
    vcl::Screen().SetCursor(noted);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));
    vcl::Screen().SetCursor(vcl::crDefault);
}
