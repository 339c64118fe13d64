#include "vcl/Dialogs.h"

#include <windows.h>

#include "vcl/Forms.h"

namespace vcl {

// Without an owner, MB_TASKMODAL disables every top-level window of the calling thread
// while the box is shown, the host's included. The box's own message loop dispatches the
// thread's messages in the meantime.

void ShowMessage(const std::string& text)
{
    const std::string caption = Application().Title();
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
}

void ShowErrorMessage(const std::string& text)
{
    const std::string caption = Application().Title();
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

}  // namespace vcl
