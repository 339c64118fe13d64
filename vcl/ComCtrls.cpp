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
    if (position_ > max_) position_ = max_;
    SendMessageA(handle_, PBM_SETRANGE32, 0, max_);
    if (shown_ > max_) shown_ = max_;  // the control keeps its position within its range
    told_ = true;
    TellIfSeen();  // a smaller range makes the same distance a larger share of it
}

void TProgressBar::SetPosition(int position) noexcept
{
    position_ = position < 0 ? 0 : position > max_ ? max_ : position;
    TellIfSeen();
}

void TProgressBar::ShowPosition() noexcept
{
    if (position_ != shown_) Tell();
}

void TProgressBar::TellIfSeen() noexcept
{
    if (position_ == shown_) return;
    const long long moved = position_ > shown_ ? position_ - shown_ : shown_ - position_;
    if (position_ == 0 || position_ == max_ || moved * 100 >= max_) Tell();
}

void TProgressBar::Tell() noexcept
{
    SendMessageA(handle_, PBM_SETPOS, position_, 0);
    shown_ = position_;
    told_ = true;
}

void TProgressBar::Repaint() noexcept
{
    if (!told_) return;
    told_ = false;
    // Paints what a change left invalid, now rather than at the next dispatch; painting the
    // whole bar afresh would double the cost.
    RedrawWindow(handle_, nullptr, nullptr, RDW_UPDATENOW);
}

}  // namespace vcl
