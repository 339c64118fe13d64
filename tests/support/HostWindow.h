// A window of the test host on the calling thread, and a count of the thread's windows:
// what a host program would have around an exported call.
#pragma once

#include <windows.h>

#include <functional>

namespace testsupport {

// A window of the host on the calling thread: runs `action` each time its message is
// dispatched; visible on request, as the host's main window would be.
class HostWindow {
public:
    explicit HostWindow(std::function<void()> action = nullptr, bool visible = false) : action_(std::move(action))
    {
        static const ATOM cls = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &Proc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "MorvaneDllTestHost";
            return RegisterClassA(&wc);
        }();
        (void)cls;
        handle_ = CreateWindowExA(0, "MorvaneDllTestHost", "Host", visible ? WS_OVERLAPPEDWINDOW | WS_VISIBLE : 0, 0,
                                  0, 200, 100, visible ? nullptr : HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr),
                                  this);
    }
    ~HostWindow() { DestroyWindow(handle_); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return handle_; }
    void Post() { PostMessageA(handle_, kMessage, 0, 0); }
    int Dispatched() const { return dispatched_; }
    // Takes the window's message off the queue if it is still there, undispatched.
    bool StillQueued()
    {
        MSG msg;
        return PeekMessageA(&msg, handle_, kMessage, kMessage, PM_REMOVE) != 0;
    }

private:
    static constexpr UINT kMessage = WM_APP + 17;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_NCCREATE)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
        auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && msg == kMessage) {
            ++self->dispatched_;
            if (self->action_) self->action_();
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    std::function<void()> action_;
    HWND handle_ = nullptr;
    int dispatched_ = 0;
};

inline BOOL CALLBACK CountWindow(HWND, LPARAM counter)
{
    ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

// Windows of the calling thread, hidden and message-only ones included.
inline int WindowsOfThisThread()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

}  // namespace testsupport
