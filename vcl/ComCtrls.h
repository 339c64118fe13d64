// Progress bar of the window layer: a comctl32 progress bar, child of a form.
#pragma once

#include <windows.h>

namespace vcl {

class TForm;

// The bar holds the exact position it is given and answers from it. A visible control
// paints inside each change of position, which under Wine costs more than a fast statement,
// so the control is told a new position only when a person can see it: 0 or the maximum,
// or one that has moved by at least a hundredth of the range since the control was last
// told. What it shows thus never trails the held position by a hundredth of the range or
// more, a range of 100 or less moves at every step, and any range costs about a hundred paints.
class TProgressBar {
public:
    // Horizontal, not smooth, range 0 to 100, position 0. The child window dies with its form.
    TProgressBar(TForm& owner, int left, int top, int width, int height);
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    int Max() const noexcept { return max_; }
    void SetMax(int max) noexcept;  // the minimum stays 0; the position is held within the new range
    int Position() const noexcept { return position_; }
    void SetPosition(int position) noexcept;  // held within 0 to Max
    // Tells the control the held position exactly, at the end of a run of steps.
    void ShowPosition() noexcept;
    // At once, without a dispatch of messages: paints what the control was told since the
    // last repaint. With nothing told there is nothing of the bar's own to paint, and the
    // check would cost server round trips under Wine.
    void Repaint() noexcept;
    HWND Handle() const noexcept { return handle_; }

private:
    void TellIfSeen() noexcept;
    void Tell() noexcept;

    HWND handle_ = nullptr;
    int max_ = 100;
    int position_ = 0;  // held
    int shown_ = 0;     // last told to the control
    bool told_ = false; // since the last repaint
};

}  // namespace vcl
