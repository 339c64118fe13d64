// Progress bar of the window layer: a comctl32 progress bar, child of a form.
#pragma once

#include <windows.h>

namespace vcl {

class TForm;

class TProgressBar {
public:
    // Horizontal, not smooth, range 0 to 100, position 0. The child window dies with its form.
    TProgressBar(TForm& owner, int left, int top, int width, int height);
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    int Max() const noexcept { return max_; }
    void SetMax(int max) noexcept;  // the minimum stays 0
    int Position() const noexcept;
    void SetPosition(int position) noexcept;  // held within 0 to Max
    void Repaint() noexcept;                   // at once, without a dispatch of messages
    HWND Handle() const noexcept { return handle_; }

private:
    HWND handle_ = nullptr;
    int max_ = 100;
};

}  // namespace vcl
