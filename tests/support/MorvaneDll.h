// The built Morvane.dll loaded as a host loads it: LoadLibraryA, then its two functions by
// name with GetProcAddress. Shared by the DLL's test programs and the benchmarks.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "tests/support/TestFiles.h"

namespace testsupport {

using UpdateNeededFn = int(__stdcall*)(const char* Directory, const char* ServerNode, const char* ServerDB,
                                       const char* UserName, const char* Password, const char* Driver,
                                       const char* DBType);
using PerformUpdateFn = int(__stdcall*)(const char* Directory, const char* ServerNode, const char* ServerDB,
                                        const char* UserName, const char* Password, const char* Driver,
                                        const char* DBType, const char* NewVersion);

struct Library {
    HMODULE module = nullptr;
    UpdateNeededFn UpdateNeeded = nullptr;
    PerformUpdateFn PerformUpdate = nullptr;
};

// The DLL at `unixPath` (its place in the build tree), never freed.
inline Library LoadMorvane(const std::string& unixPath)
{
    Library l;
    const std::string path = WindowsPath(unixPath);
    l.module = LoadLibraryA(path.c_str());
    if (!l.module) throw std::runtime_error("cannot load " + path);
    l.UpdateNeeded =
        reinterpret_cast<UpdateNeededFn>(reinterpret_cast<void*>(GetProcAddress(l.module, "UpdateNeeded")));
    l.PerformUpdate =
        reinterpret_cast<PerformUpdateFn>(reinterpret_cast<void*>(GetProcAddress(l.module, "PerformUpdate")));
    if (!l.UpdateNeeded || !l.PerformUpdate) throw std::runtime_error("functions missing in " + path);
    return l;
}

}  // namespace testsupport
