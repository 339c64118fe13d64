// Windows of the tests' own: a hidden message-only window that notes what it receives, and
// small forms that tell when they are destroyed.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <vector>

#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

namespace testwindows {

using Clock = std::chrono::steady_clock;

// Notes every message from WM_USER up to the registered range, and WM_TIMER, with the moment
// it arrived; the window procedure runs on the thread that made the window.
class CountingWindow {
public:
    struct Received {
        UINT message;
        WPARAM wParam;
        Clock::time_point at;
    };

    CountingWindow()
    {
        static const ATOM cls = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &Proc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "VclTestCountingWindow";
            return RegisterClassExA(&wc);
        }();
        (void)cls;
        handle_ = CreateWindowExA(0, "VclTestCountingWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), this);
    }
    ~CountingWindow() { DestroyWindow(handle_); }
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;

    HWND Handle() const { return handle_; }
    const std::vector<Received>& Messages() const { return received_; }
    std::size_t Count(UINT message) const
    {
        std::size_t n = 0;
        for (const Received& r : received_) n += r.message == message;
        return n;
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<CountingWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && ((message >= WM_USER && message < 0xC000) || message == WM_TIMER))
            self->received_.push_back({message, wParam, Clock::now()});
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    HWND handle_ = nullptr;
    std::vector<Received> received_;
};

// A form that sets `destroyed` in its destructor and can act on its own messages.
class TestForm : public vcl::TForm {
public:
    explicit TestForm(bool& destroyed, const vcl::TFormLayout& layout = {"Test form", 300, 120})
        : vcl::TForm(layout), destroyed_(destroyed)
    {
    }
    ~TestForm() override { destroyed_ = true; }

    std::function<void(UINT message)> onMessage;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (onMessage) onMessage(message);
        return vcl::TForm::WndProc(message, wParam, lParam);
    }

private:
    bool& destroyed_;
};

// The update window's shape: two bars, and a destructor that hides and then destroys the
// system window before the members go.
class BarsForm : public vcl::TForm {
public:
    explicit BarsForm(bool* destroyed = nullptr) : vcl::TForm({"Update Database", 360, 80}), destroyed_(destroyed) {}
    ~BarsForm() override
    {
        if (Visible()) Hide();
        DestroyHandle();
        if (destroyed_) *destroyed_ = true;
    }

    vcl::TProgressBar ProgressBarMain{*this, 10, 30, 336, 16};
    vcl::TProgressBar ProgressBarInsert{*this, 10, 10, 336, 16};

private:
    bool* destroyed_;
};

// Whether the queue holds `message` for `window`, left in the queue.
inline bool Queued(HWND window, UINT message)
{
    MSG msg;
    return PeekMessageA(&msg, window, message, message, PM_NOREMOVE) != FALSE;
}

}  // namespace testwindows
