#include "tests/support/MessageBoxCloser.h"

#include <algorithm>

namespace testsupport {

namespace {

constexpr int kTextControlId = 0xFFFF;
// Waited for in full: Wine counts a thread as hung when it has not asked for messages for
// 5 s, as after the nine waits of a refused login, and SMTO_ABORTIFHUNG would then give up at
// once on the box that follows.
constexpr UINT kAnswerTimeoutMs = 2000;

std::string ClassOf(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM dialogs)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && ClassOf(window) == "#32770")
        reinterpret_cast<std::vector<HWND>*>(dialogs)->push_back(window);
    return TRUE;
}

// The visible dialogs ("#32770") of this process: message boxes or other modal dialogs.
std::vector<HWND> VisibleDialogs()
{
    std::vector<HWND> dialogs;
    EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

SeenMessageBox Inspect(HWND box)
{
    SeenMessageBox seen;
    seen.caption = WindowText(box);
    seen.text = WindowText(GetDlgItem(box, kTextControlId));
    GetWindowRect(box, &seen.rect);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        const std::string cls = ClassOf(child);
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        if (_stricmp(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
            // Wine keeps the icon control of a box without icon, empty.
            DWORD_PTR icon = 0;
            SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &icon);
            if (icon) seen.hasIcon = true;
        }
        if (_stricmp(cls.c_str(), "Button") == 0) seen.buttons.push_back(WindowText(child));
    }
    return seen;
}

}  // namespace

std::string WindowText(HWND window)
{
    if (!window) return std::string();
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &length))
        return std::string();
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_NORMAL,
                             kAnswerTimeoutMs, &copied))
        return std::string();
    text.resize(std::min<std::size_t>(copied, length));
    return text;
}

MessageBoxCloser::MessageBoxCloser(OnBox onBox) : onBox_(std::move(onBox)), thread_([this] { Watch(); }) {}

MessageBoxCloser::~MessageBoxCloser()
{
    stop_ = true;
    thread_.join();
}

std::vector<SeenMessageBox> MessageBoxCloser::Seen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

bool MessageBoxCloser::WaitForBoxes(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (seen_.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size() >= count;
}

void MessageBoxCloser::Watch()
{
    while (!stop_) {
        for (HWND box : VisibleDialogs()) {
            const SeenMessageBox seen = Inspect(box);
            if (onBox_) onBox_(box, seen);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(seen);
            }
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // Not counted twice: wait until it has gone (or give up after a while).
            for (int i = 0; i < 500 && IsWindow(box) && IsWindowVisible(box); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
