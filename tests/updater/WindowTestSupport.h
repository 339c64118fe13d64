// Helpers for the tests of the update window: a window made the way an exported call makes
// it, with the test cluster's login in its fields, and a few views of the server.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"
#include "updater/FMain.h"

namespace testsupport {

// A window with the login fields of a type-0 call against the test group's database.
inline std::unique_ptr<updater::TFrmMain> MakeWindow(std::int32_t dbType = 0)
{
    auto form = std::make_unique<updater::TFrmMain>();
    form->FServerNode = "test-node";
    form->FServerDB = "TESTDB";
    form->FUserName = UserName();
    form->FPassword = Password();
    form->FDriver = DriverName();
    form->FDBType = dbType;
    return form;
}

// Releases the window the way an exported call does and lets the release be dispatched.
inline void ReleaseAndDispatch(std::unique_ptr<updater::TFrmMain> form)
{
    vcl::TForm::Release(std::move(form));
    updater::Delay(50);
}

}  // namespace testsupport
