#include "vcl/ComCtrls.h"

#include <commctrl.h>

#include <string>

#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

void LoadProgressClass() noexcept
{
    static const bool loaded = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)loaded;
}

}  // namespace

TProgressBar::TProgressBar(TForm& owner, int left, int top, int width, int height)
{
    LoadProgressClass();
    // Neither PBS_SMOOTH nor PBS_VERTICAL: a horizontal bar of blocks.
    handle_ = CreateWindowExA(0, PROGRESS_CLASSA, nullptr, WS_CHILD | WS_VISIBLE, left, top, width, height,
                              owner.Handle(), nullptr, Application().Instance(), nullptr);
    if (!handle_) {
        const DWORD error = GetLastError();
        throw Exception("Der Fortschrittsbalken kann nicht erzeugt werden (Systemfehler " + std::to_string(error) +
                        ")");
    }
    SendMessageA(handle_, WM_SETFONT, SendMessageA(owner.Handle(), WM_GETFONT, 0, 0), FALSE);
    SendMessageA(handle_, PBM_SETRANGE32, 0, max_);
    SendMessageA(handle_, PBM_SETPOS, 0, 0);
}

void TProgressBar::SetMax(int max) noexcept
{
    max_ = max < 0 ? 0 : max;
    SendMessageA(handle_, PBM_SETRANGE32, 0, max_);
}

int TProgressBar::Position() const noexcept { return static_cast<int>(SendMessageA(handle_, PBM_GETPOS, 0, 0)); }

void TProgressBar::SetPosition(int position) noexcept { SendMessageA(handle_, PBM_SETPOS, position, 0); }

void TProgressBar::Repaint() noexcept
{
    // Paints what a change of position left invalid, now rather than at the next dispatch;
    // painting the whole bar afresh would double the cost of every row of a copy.
    RedrawWindow(handle_, nullptr, nullptr, RDW_UPDATENOW);
}

}  // namespace vcl
