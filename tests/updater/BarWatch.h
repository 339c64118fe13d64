// Watches a progress bar from inside while the window works: the bar's window procedure is
// replaced for the watch's lifetime, so every position and range the window sends to it, and
// every time it is painted, is seen on the thread that does the work, at the moment it happens.
// (Nothing is dispatched during a copy, and the working thread is busy in ODBC, so no
// message from another thread would be answered before the copy ends.)
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class BarWatch {
public:
    // `atPaint`, when given, is asked for a note at each painting (e.g. the target's rows).
    explicit BarWatch(HWND bar, std::function<std::string()> atPaint = nullptr)
        : bar_(bar), atPaint_(std::move(atPaint))
    {
        SetPropA(bar_, kProp, this);
        original_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
    }
    ~BarWatch()
    {
        SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        RemovePropA(bar_, kProp);
    }
    BarWatch(const BarWatch&) = delete;
    BarWatch& operator=(const BarWatch&) = delete;

    std::vector<int> positionsSet;  // PBM_SETPOS, in order
    std::vector<int> maximaSet;     // PBM_SETRANGE32
    // One entry per painting: the position the bar held, then ":" and the note, if any.
    std::vector<std::string> paints;

private:
    static constexpr const char* kProp = "MorvaneBarWatch";

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = static_cast<BarWatch*>(GetPropA(hwnd, kProp));
        if (message == PBM_SETPOS) self->positionsSet.push_back(static_cast<int>(wParam));
        if (message == PBM_SETRANGE32) self->maximaSet.push_back(static_cast<int>(lParam));
        const LRESULT result = CallWindowProcA(self->original_, hwnd, message, wParam, lParam);
        if (message == WM_PAINT) {
            std::string entry = std::to_string(CallWindowProcA(self->original_, hwnd, PBM_GETPOS, 0, 0));
            if (self->atPaint_) entry += ":" + self->atPaint_();
            self->paints.push_back(std::move(entry));
        }
        return result;
    }

    HWND bar_;
    std::function<std::string()> atPaint_;
    WNDPROC original_ = nullptr;
};

}  // namespace testsupport
