// Cutting a script: every statement is empty or starts with a blank and holds no CR, LF or
// zero byte, the result is that of a plain byte-by-byte reading of the format, it was sized
// once from the count made before cutting, and the plain and the SSE2 path agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "updater/ScriptText.h"
#include "updater/ScriptTextPaths.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

// The format read the slow way: split into lines first, then classify each one.
std::vector<std::string> Reference(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(line);

    std::vector<std::string> statements;
    std::string building;
    for (const std::string& l : lines) {
        if (l.rfind("//", 0) == 0) {
            statements.push_back(building);
            building.clear();
        } else if (l.rfind("/*", 0) != 0) {
            building += ' ' + l;
        }
    }
    return statements;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    const std::string_view bytes(copy.get(), size);

    const std::vector<std::string> statements = updater::CutScript(bytes);
    for (const std::string& statement : statements) {
        Require(statement.empty() || statement[0] == ' ');
        Require(statement.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        // The runner's tests on a statement must hold up for any text.
        (void)updater::IsCopyTableDirective(statement);
        (void)updater::HasDropWord(statement);
        (void)updater::IsSelectStatement(statement);
    }
    Require(statements == Reference(bytes));
    // The statement ends were counted up front: the result was sized once, exactly.
    Require(statements.capacity() == statements.size());

    for (const updater::CutPath path : {updater::CutPath::Plain, updater::CutPath::Sse2}) {
        const std::vector<std::string> along = updater::CutScript(bytes, path);
        Require(along == statements);
        Require(along.capacity() == along.size());
    }
    return 0;
}
