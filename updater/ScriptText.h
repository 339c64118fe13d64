// The text rules of update scripts: cutting a script's bytes into statements, and the tests
// the runner makes on a statement. Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The statements of a script file in file order: lines end at CR LF, a lone CR or a lone
// LF; a zero byte ends the text; "//" lines end a statement, "/*" lines are skipped, every
// other line adds one blank and the line. Text after the last "//" line is discarded.
std::vector<std::string> CutScript(std::string_view bytes);

// The statement is a table-copy directive: trimmed and upper-cased, it starts "--COPYTABLE".
bool IsCopyTableDirective(std::string_view statement);

// The DROP rule: the statement, upper-cased, holds "DROP " anywhere.
bool HasDropWord(std::string_view statement);

// The statement is opened as a query: trimmed, its first six characters upper-cased are
// "SELECT".
bool IsSelectStatement(std::string_view statement);

}  // namespace updater
