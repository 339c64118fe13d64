#include "vcl/FileStream.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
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

std::string LoadFileBytes(const std::string& fileName)
{
    UniqueHandle file(CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        file.release();
        throw EFOpenError("Datei " + FullPathName(fileName) + " kann nicht ge\xF6" "ffnet werden. " +
                          SystemErrorText(error));
    }

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) throw EReadError();
    if (static_cast<unsigned long long>(size.QuadPart) > std::string().max_size()) throw EOutOfMemory();
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD read = 0;
        if (!ReadFile(file.get(), bytes.data() + done, chunk, &read, nullptr)) throw EReadError();
        if (read == 0) break;  // the file shrank while we read it
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace vcl
