// Reading a whole file as bytes, as the class library's file stream opens it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vcl {

// A file's bytes: a read-only view of the file, which stays open (for reading, shared with
// readers only) for as long as the view lives, so that nobody can change the bytes
// underneath it; or, for a file on a network share or a removable medium, a copy read into
// memory.
class FileBytes {
public:
    FileBytes() noexcept = default;

    std::string_view View() const noexcept { return {view_ ? view_.get() : read_.get(), size_}; }

private:
    friend FileBytes LoadFileBytes(const std::string& fileName);

    struct CloseFile {
        void operator()(void* file) const noexcept;
    };
    struct Unmap {
        void operator()(const char* view) const noexcept;
    };

    std::unique_ptr<void, CloseFile> file_;  // outlives the view
    std::unique_ptr<const char, Unmap> view_;
    std::unique_ptr<char[]> read_;
    std::size_t size_ = 0;
};

// Opens the existing file for reading with read sharing only, so that the open fails while
// another process holds the file open for writing, and maps all of its bytes (reads them
// from a network share or a removable medium).
// Raises EFOpenError "Datei <full path> kann nicht geöffnet werden. <system text>" when the
// open fails, EOutOfMemory when the bytes do not fit into memory, EReadError when they
// cannot be mapped or read otherwise.
FileBytes LoadFileBytes(const std::string& fileName);

}  // namespace vcl
