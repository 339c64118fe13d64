// Files of the tests under Wine: Windows paths for the build tree's Unix paths, scratch
// folders of a test's own, and plain file writing.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>

namespace testsupport {

// A Windows path for a Unix path (Wine maps the Unix root to drive Z:).
inline std::string WindowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

#ifdef MORVANE_TEST_SCRATCH
// A fresh, empty folder of the test's own below the build tree (MORVANE_TEST_SCRATCH), as a
// Windows path ending in "\". Scratch folders are flat: only files are removed.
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
#endif

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace testsupport
