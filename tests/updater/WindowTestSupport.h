// Helpers for the tests of the update window: a window made the way an exported call makes
// it, with the test cluster's login in its fields, and a few views of the server.
#pragma once

#include <windows.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/TestDb.h"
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

// A Windows path for a Unix path (Wine maps the Unix root to drive Z:).
inline std::string WindowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A fresh, empty folder of the test's own below the build tree, as a Windows path ending
// in "\". Scratch folders are flat: only files are removed.
inline std::string ScratchFolder(const std::string& name)
{
    const std::string root = WindowsPath(MORVANE_TEST_SCRATCH);
    const std::string path = root + "\\" + name;
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(path.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((path + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return path + "\\";
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace testsupport
