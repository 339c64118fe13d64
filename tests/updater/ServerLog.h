// The test cluster's server log (log_statement = all, each message prefixed with time,
// "[pid]" and database), read from a mark: what one server backend received.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"

namespace testsupport {

class ServerLog {
public:
    ServerLog() : start_(Size()) {}

    // The messages that backend `pid` logged since the mark, in order, each as the text after
    // the prefix ("LOG:  statement: ...", "DETAIL:  parameters: ..."), its continuation lines
    // joined with LF (the server puts a tab before each continuation line, which is dropped).
    // A statement's own line breaks stay as they were sent, CR LF included.
    std::vector<std::string> Messages(int pid) const
    {
        const std::string text = Read();
        const std::string tag = " [" + std::to_string(pid) + "] ";
        std::vector<std::string> messages;
        bool ours = false;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (StartsMessage(line)) {
                const std::size_t tagAt = line.find(" [");
                ours = line.compare(tagAt, tag.size(), tag) == 0;
                if (!ours) continue;
                // Behind the tag: the database name (possibly empty), a blank, the message.
                const std::size_t message = line.find(' ', tagAt + tag.size());
                messages.push_back(message == std::string::npos ? std::string() : line.substr(message + 1));
            } else if (ours && !messages.empty()) {
                messages.back() += "\n" + line.substr(line.empty() || line[0] != '\t' ? 0 : 1);
            }
        }
        return messages;
    }

    // The statement texts among them: what follows "statement: " or "execute <name>: ".
    // psqlODBC's own housekeeping is left out: the DEALLOCATE of the plans it prepared and
    // its catalog lookups (lower-case "select" on pg_catalog).
    std::vector<std::string> Statements(int pid) const
    {
        std::vector<std::string> statements;
        for (const std::string& message : Messages(pid)) {
            std::string statement;
            if (message.rfind("LOG:  statement: ", 0) == 0) {
                statement = message.substr(17);
            } else if (message.rfind("LOG:  execute ", 0) == 0) {
                const std::size_t colon = message.find(": ", 14);
                if (colon == std::string::npos) continue;
                statement = message.substr(colon + 2);
            } else {
                continue;
            }
            if (statement.rfind("DEALLOCATE \"_PLAN", 0) == 0) continue;
            if (statement.rfind("select ", 0) == 0 && statement.find("pg_catalog.") != std::string::npos) continue;
            statements.push_back(std::move(statement));
        }
        return statements;
    }

    // Everything the server logged since the mark.
    std::string Read() const
    {
        std::ifstream file(Path(), std::ios::binary);
        file.seekg(start_);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

private:
    static std::string Path() { return WindowsPath(Env("MORVANE_RUNTIME") + "/pg/server.log"); }

    static std::streamoff Size()
    {
        std::ifstream file(Path(), std::ios::binary | std::ios::ate);
        if (!file) throw std::runtime_error("cannot open the server log");
        return file.tellg();
    }


    // "2024-01-02 03:04:05.678 UTC [123] ..."
    static bool StartsMessage(const std::string& line)
    {
        return line.size() > 24 && line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':' &&
               line[19] == '.' && line.find(" [") != std::string::npos;
    }

    std::streamoff start_;
};

// The server backend of the one connection to the test group's database other than `sql`'s.
inline int OtherBackendPid(Sql& sql)
{
    const std::vector<Row> rows = sql.Rows(
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()");
    if (rows.size() != 1 || !rows[0][0]) throw std::runtime_error("not exactly one other connection");
    return std::stoi(*rows[0][0]);
}

}  // namespace testsupport
