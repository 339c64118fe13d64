#include "vcl/Forms.h"

#include <atomic>
#include <exception>
#include <string>

#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

const char kFormClassName[] = "MorvaneForm";

// An address inside this module's code, so that the module found is ours (the DLL), never
// the host program's.
void ModuleAnchor() {}

HINSTANCE OwnModule() noexcept
{
    static const HINSTANCE module = [] {
        HMODULE found = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&ModuleAnchor), &found);
        return found;
    }();
    return module;
}

HCURSOR SystemCursor(TCursor cursor) noexcept
{
    return LoadCursorA(nullptr, cursor == crHourGlass ? IDC_WAIT : IDC_ARROW);
}

// The forms' window class, registered with our module at the first form and unregistered
// when the module goes: a DLL's classes outlive it otherwise.
class FormClass {
public:
    explicit FormClass(WNDPROC windowProc) noexcept
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = windowProc;
        wc.hInstance = OwnModule();
        wc.hCursor = SystemCursor(crDefault);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kFormClassName;
        // A failure shows when the first window is made.
        RegisterClassExA(&wc);
    }
    ~FormClass() { UnregisterClassA(kFormClassName, OwnModule()); }
    FormClass(const FormClass&) = delete;
    FormClass& operator=(const FormClass&) = delete;
};

// The mark of one release request, never 0: a count of the requests mixed with the
// high-resolution clock, so that no host posting numbers of its own hits on it by chance.
WPARAM NewReleaseToken() noexcept
{
    static std::atomic<WPARAM> requests{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const unsigned long long mixed = static_cast<unsigned long long>(now.QuadPart) * 0x9E3779B97F4A7C15ull;
    const WPARAM token = static_cast<WPARAM>(mixed >> 32) ^ ++requests;
    return token != 0 ? token : 1;
}

// Failures raised by a handler of ours end in the error box, never in the system's code.
void ReportDispatchFailure() noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            ShowErrorMessage(e.what());
        } catch (...) {
            ShowErrorMessage("Unbekannter Fehler");
        }
    } catch (...) {
        // Not even the box could be shown (out of memory); dispatching goes on all the same.
    }
}

}  // namespace

void TScreen::SetCursor(TCursor cursor) noexcept
{
    cursor_ = cursor;
    ::SetCursor(SystemCursor(cursor));
}

TScreen& Screen() noexcept
{
    static TScreen screen;
    return screen;
}

void TApplication::ProcessMessages() noexcept
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

std::string TApplication::Title() const
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);  // cut off: try again with more room
    }
    const std::size_t folderEnd = path.find_last_of("\\/");
    std::string title = folderEnd == std::string::npos ? path : path.substr(folderEnd + 1);
    title = title.substr(0, title.find('.'));
    // Lower case for A to Z only; other bytes, letters of the code page included, stay.
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
    }
    return title;
}

HINSTANCE TApplication::Instance() const noexcept { return OwnModule(); }

TApplication& Application() noexcept
{
    static TApplication application;
    return application;
}

void WaitForMessage(DWORD timeoutMs) noexcept
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_POSTMESSAGE | QS_SENDMESSAGE);
}

TForm::TForm(const TFormLayout& layout)
{
    static const FormClass formClass(&TForm::WindowProc);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // WM_NCCREATE stores handle_; the place is set at the first showing.
    CreateWindowExA(0, kFormClassName, layout.caption, style, CW_USEDEFAULT, CW_USEDEFAULT, layout.width,
                    layout.height, nullptr, nullptr, OwnModule(), this);
    if (!handle_) {
        const DWORD error = GetLastError();
        throw Exception("Das Fenster \"" + std::string(layout.caption) + "\" kann nicht erzeugt werden (Systemfehler " +
                        std::to_string(error) + ")");
    }
    font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
}

TForm::~TForm() { DestroyHandle(); }

void TForm::DestroyHandle() noexcept
{
    if (handle_) {
        // Detached first: the messages of the destruction find no half-destroyed object.
        const HWND handle = handle_;
        SetWindowLongPtrA(handle, GWLP_USERDATA, 0);
        handle_ = nullptr;
        DestroyWindow(handle);
    }
    if (font_) {
        DeleteObject(font_);
        font_ = nullptr;
    }
}

void TForm::Show()
{
    if (!handle_) return;
    if (!shownOnce_) {
        RECT rect;
        GetWindowRect(handle_, &rect);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        shownOnce_ = true;
    }
    ShowWindow(handle_, SW_SHOW);
    BringWindowToTop(handle_);
    SetForegroundWindow(handle_);
    // Painted now: nothing dispatches messages while the update runs.
    UpdateWindow(handle_);
}

void TForm::Hide() noexcept
{
    if (handle_) ShowWindow(handle_, SW_HIDE);
}

bool TForm::Visible() const noexcept { return handle_ && IsWindowVisible(handle_); }

void TForm::Release(std::unique_ptr<TForm> form) noexcept
{
    if (!form) return;
    form->releaseToken_ = NewReleaseToken();
    if (form->handle_ && PostMessageA(form->handle_, ReleaseMessage, form->releaseToken_,
                                      reinterpret_cast<LPARAM>(form.get()))) {
        (void)form.release();  // the window procedure deletes it when the request is dispatched
    }
}

LRESULT TForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:  // the close box and the system menu only hide the window
        Hide();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_SETCURSOR:
        if (Screen().Cursor() != crDefault) {
            ::SetCursor(SystemCursor(Screen().Cursor()));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(handle_, message, wParam, lParam);
}

LRESULT CALLBACK TForm::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->handle_ = hwnd;
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!form) return DefWindowProcA(hwnd, message, wParam, lParam);
    // Only the request that Release posted: hosts post numbers of the WM_APP range to every
    // window of their thread, and theirs go on as ordinary messages.
    if (message == ReleaseMessage && form->releaseToken_ != 0 && wParam == form->releaseToken_ &&
        lParam == reinterpret_cast<LPARAM>(form)) {
        delete form;  // its destructor destroys this window
        return 0;
    }
    if (message == WM_NCDESTROY) {
        // Destroyed from outside (creation refused, thread ending): the form keeps no handle.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        form->handle_ = nullptr;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    try {
        return form->WndProc(message, wParam, lParam);
    } catch (...) {
        ReportDispatchFailure();
        return 0;
    }
}

}  // namespace vcl
