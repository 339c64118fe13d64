// The ini-file reader over the Windows profile API.
#pragma once

#include <cstdint>
#include <string>

namespace vcl {

class TIniFile {
public:
    // Stores the path only; the file is not opened, so a missing file is no error.
    explicit TIniFile(std::string fileName);
    // Asks the profile API to flush its cached copy of the file (all-null write).
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    // One GetPrivateProfileStringA with a 2,048-character buffer.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& fallback) const;
    // ReadString with an empty default, converted by the integer grammar; `fallback` when
    // the text breaks it.
    std::int32_t ReadInteger(const std::string& section, const std::string& ident, std::int32_t fallback) const;

    const std::string& FileName() const noexcept { return fileName_; }

private:
    std::string fileName_;
};

}  // namespace vcl
