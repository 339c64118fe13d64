// Reading a whole file as bytes, as the class library's file stream opens it.
#pragma once

#include <string>

namespace vcl {

// Opens the existing file for reading with read sharing only, so that the open fails while
// another process holds the file open for writing, and reads all of its bytes.
// Raises EFOpenError "Datei <full path> kann nicht geöffnet werden. <system text>" when the
// open fails, EReadError when reading fails.
std::string LoadFileBytes(const std::string& fileName);

}  // namespace vcl
