// Update-file records of the manifest and the version comparison over them. Pure C++.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace updater {

// One script of the manifest: its file name, relative to the update directory, and its
// version string, both as the manifest gives them.
class TUpdateFile {
public:
    TUpdateFile(std::string fileName, std::string version)
        : FileName(std::move(fileName)), Version(std::move(version)) {}
    virtual ~TUpdateFile() = default;

    const std::string FileName;
    const std::string Version;
};

// The records in manifest number order.
class TUpdateFileList {
public:
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    const TUpdateFile& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    void Add(std::unique_ptr<TUpdateFile> record) { items_.push_back(std::move(record)); }
    void Reserve(int count) { items_.reserve(static_cast<std::size_t>(count)); }
    // Frees the records from the first to the last; the list stays, empty.
    void FreeRecords() noexcept;

    // Converts a version string (first character ignored, then up to four numbers joined by
    // "_") into positions 1 to 4. Writes only the positions that the count of numbers names
    // and raises EConvertError for the first piece that breaks the integer grammar.
    static void ParseVersion(const std::string& version, std::int32_t& p1, std::int32_t& p2,
                             std::int32_t& p3, std::int32_t& p4);

    // Index of the first record whose version is newer than `databaseVersion` (some position
    // greater), or -1. The database's version is converted first.
    int IndexOfFirstNewer(const std::string& databaseVersion) const;

private:
    std::vector<std::unique_ptr<TUpdateFile>> items_;
};

}  // namespace updater
