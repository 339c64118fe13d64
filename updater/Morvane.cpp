// The library's exports: the frame around the two roads of the update window.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "updater/FMain.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

using updater::FrmMain;
using updater::TFrmMain;

namespace {

// Every code of 32 or below removed at both ends; null gives empty text.
std::string PCharToTrimmedString(const char* text)
{
    return text ? std::string(vcl::Trim(text)) : std::string();
}

std::string PCharToString(const char* text) { return text ? std::string(text) : std::string(); }

// Arguments 2 to 6, the same for both functions: copied unchanged, no length limit.
void CopyLogin(TFrmMain& form, const char* serverNode, const char* serverDB, const char* userName,
               const char* password, const char* driver)
{
    form.FServerNode = PCharToString(serverNode);
    form.FServerDB = PCharToString(serverDB);
    form.FUserName = PCharToString(userName);
    form.FPassword = PCharToString(password);
    form.FDriver = PCharToString(driver);
}

std::int32_t DatabaseType(const char* code, const char* type0, const char* type1)
{
    const std::string trimmed = PCharToTrimmedString(code);
    if (trimmed == type0) return 0;
    if (trimmed == type1) return 1;
    return 0;
}

// One call at a time: a call that starts while another is in progress, from a message
// handler of the host during one of our waits or from another thread, must leave the call in
// progress alone.
std::atomic<bool> callInProgress{false};

class CallSlot {
public:
    CallSlot() : taken_(!callInProgress.exchange(true)) {}
    ~CallSlot()
    {
        if (taken_) callInProgress = false;
    }
    CallSlot(const CallSlot&) = delete;
    CallSlot& operator=(const CallSlot&) = delete;
    bool Taken() const noexcept { return taken_; }

private:
    bool taken_;
};

// Holds the call's window in FrmMain and releases it on every way out of the block, before
// any failure is shown.
class WindowOfCall {
public:
    WindowOfCall() : form_(std::make_unique<TFrmMain>()) { FrmMain = form_.get(); }
    ~WindowOfCall()
    {
        // Release only posts the request (and destroys the form at once should the post fail).
        vcl::TForm::Release(std::move(form_));
        FrmMain = nullptr;
    }
    WindowOfCall(const WindowOfCall&) = delete;
    WindowOfCall& operator=(const WindowOfCall&) = delete;
    TFrmMain& Form() const noexcept { return *form_; }

private:
    std::unique_ptr<TFrmMain> form_;
};

// Runs `road` on a new window of the call and turns a failure into result 2 and the
// message box; then the final wait.
template <class Road>
int RunCall(const char* functionName, Road road)
{
    CallSlot slot;
    int result = 0;
    std::string failure;
    if (!slot.Taken()) {
        result = 2;
        failure = std::string(functionName) + ": another update call is still in progress";
    } else {
        try {
            WindowOfCall window;
            result = road(window.Form());
        } catch (const vcl::Exception& e) {
            result = 2;
            failure = e.Message();
        } catch (const std::bad_alloc&) {
            result = 2;
            failure = vcl::EOutOfMemory().Message();
        } catch (const std::exception& e) {
            result = 2;
            failure = e.what();
        } catch (...) {
            result = 2;
            failure = std::string(functionName) + ": unknown failure";
        }
    }
    if (result == 2) {
        try {
            vcl::ShowMessage(failure);
        } catch (...) {
            // Nothing may escape into the host; the result already tells of the failure.
        }
    }
    updater::Delay(500);
    return result;
}

}  // namespace

extern "C" {

__declspec(dllexport) int __stdcall UpdateNeeded(const char* Directory, const char* ServerNode,
                                                const char* ServerDB, const char* UserName,
                                                const char* Password, const char* Driver,
                                                const char* DBType)
{
    return RunCall("UpdateNeeded", [&](TFrmMain& form) {
        if (!Directory) throw vcl::Exception("UpdateNeeded: no update directory given (null pointer)");
        // Through a buffer of 255 characters: the rest is dropped, nothing is trimmed.
        form.FDirectory = std::string(Directory, strnlen(Directory, 255)) + "\\";
        CopyLogin(form, ServerNode, ServerDB, UserName, Password, Driver);
        form.FDBType = DatabaseType(DBType, "A", "B");
        return form.CheckUpdateNeeded() ? 1 : 0;
    });
}

__declspec(dllexport) int __stdcall PerformUpdate(const char* Directory, const char* ServerNode,
                                                 const char* ServerDB, const char* UserName,
                                                 const char* Password, const char* Driver,
                                                 const char* DBType, const char* NewVersion)
{
    return RunCall("PerformUpdate", [&](TFrmMain& form) {
        form.FDirectory = PCharToTrimmedString(Directory) + "\\";
        CopyLogin(form, ServerNode, ServerDB, UserName, Password, Driver);
        form.FNewVersion = PCharToString(NewVersion);
        form.FDBType = DatabaseType(DBType, "0", "1");
        form.RunUpdate();
        return 0;
    });
}

}  // extern "C"
