// The window layer: forms with deferred release, the screen cursor and the thread's
// message dispatch.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace vcl {

enum TCursor : int { crDefault = 0, crHourGlass = -11 };

// The cursor shown over the program's windows; a change shows at once.
class TScreen {
public:
    TCursor Cursor() const noexcept { return cursor_; }
    void SetCursor(TCursor cursor) noexcept;

private:
    TCursor cursor_ = crDefault;
};
TScreen& Screen() noexcept;

class TApplication {
public:
    // Takes the calling thread's queued messages off the queue one after another and
    // delivers each, until the queue is empty. A quit message is taken off and not
    // delivered. A failure raised while a message of ours is handled is shown in an error
    // message box, and dispatching goes on.
    void ProcessMessages() noexcept;
    // The host program's file name without its folder, cut before its first ".", its first
    // character unchanged and the rest in lower case.
    std::string Title() const;
    // The DLL's (or test program's) own module, for window classes.
    HINSTANCE Instance() const noexcept;
};
TApplication& Application() noexcept;

// Blocks until a message is posted or sent to the calling thread, or `timeoutMs` passes
// (MsgWaitForMultipleObjects with QS_POSTMESSAGE | QS_SENDMESSAGE).
void WaitForMessage(DWORD timeoutMs) noexcept;

struct TFormLayout {
    const char* caption;
    int width;   // outer size, frame and caption included
    int height;
};

// A top-level window, invisible when created. It is destroyed only through Release: the
// request goes through the calling thread's queue, and the form deletes itself when it is
// dispatched. Closing it by its close box only hides it.
class TForm {
public:
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // Visible, centred on the primary screen at its first showing, in front.
    void Show();
    void Hide() noexcept;
    bool Visible() const noexcept;
    HWND Handle() const noexcept { return handle_; }

    // Posts the destruction request and returns at once; works on a never-shown form too.
    // Should the request not go into the queue (no window left, queue full), nothing would
    // ever dispatch it, and the form is destroyed at once.
    static void Release(std::unique_ptr<TForm> form) noexcept;
    // The number of the destruction request, posted to the form's own window with a mark of
    // this release as wParam and the form's address as lParam. Hosts post numbers of the
    // WM_APP range to every window of their thread, this one too: a message of this number
    // without both parameters of the form's own request is an ordinary message (WndProc).
    static constexpr UINT ReleaseMessage = WM_APP + 0x0100;

protected:
    explicit TForm(const TFormLayout& layout);
    // Destroys the system window with its child controls (called by a derived destructor
    // that has work to do before them; ~TForm does it otherwise).
    void DestroyHandle() noexcept;
    // One message of the form's window. A derived form handles its own messages and hands
    // the rest on to this one. A failure raised here is shown in the error box and goes no
    // further. Not called for the form's own release request.
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;  // the layout's font, handed to the child controls (WM_GETFONT)
    bool shownOnce_ = false;
    WPARAM releaseToken_ = 0;  // set by Release, carried by its request
};

}  // namespace vcl
