#include "vcl/IniFiles.h"

#include <windows.h>

#include <utility>

#include "vcl/SysUtils.h"

namespace vcl {

namespace {
constexpr DWORD kValueBuffer = 2048;  // a longer value is cut to its first 2,047 characters
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

TIniFile::~TIniFile()
{
    // All null: flush the profile API's cached copy; nothing is written.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName_.c_str());
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& fallback) const
{
    // The result is made from the buffer, so it holds only what was read and not the
    // buffer's 2 KB: manifest records keep these strings for the whole call.
    char buffer[kValueBuffer];
    const DWORD length = GetPrivateProfileStringA(section.c_str(), ident.c_str(), fallback.c_str(), buffer,
                                                  kValueBuffer, fileName_.c_str());
    return std::string(buffer, length < kValueBuffer ? length : kValueBuffer - 1);
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                   std::int32_t fallback) const
{
    return StrToIntDef(ReadString(section, ident, std::string()), fallback);
}

}  // namespace vcl
