#include "vcl/FileStream.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "vcl/SysUtils.h"

namespace vcl {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::string FullPathName(const std::string& fileName)
{
    DWORD needed = GetFullPathNameA(fileName.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return fileName;
    std::string full(needed, '\0');
    DWORD length = GetFullPathNameA(fileName.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return fileName;
    full.resize(length);
    return full;
}

// The system's text for an error code, without its trailing blanks, control characters and
// full stops, so that it fits into a sentence of ours.
std::string SystemErrorText(DWORD error)
{
    char* buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length ? std::string(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace

void FileBytes::CloseFile::operator()(void* file) const noexcept { CloseHandle(file); }

void FileBytes::Unmap::operator()(const char* view) const noexcept { UnmapViewOfFile(view); }

// Whether a view of the file may stand in for reading it. A view turns a failure of the
// medium while its pages are read into an in-page fault in whoever reads them, no longer an
// error of the read; so only files on fixed and RAM drives are mapped, and those on network
// shares and removable media are read as before.
bool MayMap(const std::string& fileName)
{
    const std::string full = FullPathName(fileName);
    char root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameA(full.c_str(), root, sizeof root)) return false;
    const UINT type = GetDriveTypeA(root);
    return type == DRIVE_FIXED || type == DRIVE_RAMDISK;
}

// Mapped where it may be, not read: reading into fresh memory pays for every page of it
// twice, once when the system hands it out and once for the copy, while a view takes the
// pages that the system's file cache already holds. An empty file has nothing to map (and
// a mapping of it fails).
FileBytes LoadFileBytes(const std::string& fileName)
{
    FileBytes bytes;
    HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        throw EFOpenError("Datei " + FullPathName(fileName) + " kann nicht ge\xF6" "ffnet werden. " +
                          SystemErrorText(error));
    }
    bytes.file_.reset(file);

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) throw EReadError();
    if (static_cast<unsigned long long>(size.QuadPart) >
        static_cast<unsigned long long>(std::numeric_limits<std::ptrdiff_t>::max()))
        throw EOutOfMemory();
    if (size.QuadPart == 0) return bytes;
    const auto length = static_cast<std::size_t>(size.QuadPart);

    if (!MayMap(fileName)) {
        try {
            bytes.read_.reset(new char[length]);  // uninitialised: the read fills it
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
        std::size_t done = 0;
        while (done < length) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
            DWORD read = 0;
            if (!ReadFile(file, bytes.read_.get() + done, chunk, &read, nullptr)) throw EReadError();
            if (read == 0) break;  // the file shrank while we read it
            done += read;
        }
        bytes.size_ = done;
        return bytes;
    }

    const UniqueHandle mapping(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) throw EReadError();
    bytes.view_.reset(static_cast<const char*>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0)));
    if (!bytes.view_) {
        if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) throw EOutOfMemory();
        throw EReadError();
    }
    bytes.size_ = length;
    return bytes;
}

}  // namespace vcl
