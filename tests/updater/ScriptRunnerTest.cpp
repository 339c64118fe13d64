// Running script files on the update window against the test cluster: which statements
// reach the server, the table-copy directive, the DROP rule, the bar, and open failures.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <optional>

#include "odbc/Errors.h"
#include "tests/odbc/PackTestSupport.h"
#include "tests/updater/BarWatch.h"
#include "tests/updater/ExampleScript.h"
#include "tests/updater/ServerLog.h"
#include "tests/updater/StepWatch.h"
#include "tests/updater/WindowTestSupport.h"
#include "vcl/FileStream.h"

using namespace testsupport;
using namespace std::string_literals;

class ScriptRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FreshDatabase(); }

    void SetUp() override
    {
        form = MakeWindow();
        form->InitDBAndConnect();
        folder = ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { ReleaseAndDispatch(std::move(form)); }

    // Writes `bytes` as a script file and runs it; the failure's message, if any.
    std::optional<std::string> Run(const std::string& bytes)
    {
        const std::string path = folder + "script.sql";
        WriteFile(path, bytes);
        try {
            form->RunScriptFile(path);
        } catch (const vcl::Exception& failure) {
            return failure.Message();
        }
        return std::nullopt;
    }

    // Ends the window's session on the server: its next statement is rejected.
    void EndConnection()
    {
        const std::string pid = std::to_string(OtherBackendPid(sql));
        sql.Exec("SELECT pg_terminate_backend(" + pid + ")");
        while (sql.Scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) != "0") Sleep(10);
    }

    // A new window with a connection of its own.
    void Reconnect()
    {
        ReleaseAndDispatch(std::move(form));
        form = MakeWindow();
        form->InitDBAndConnect();
    }

    // The lower bar's range and position, as its control holds them.
    int BarMax() { return static_cast<int>(SendMessageA(form->ProgressBarMain.Handle(), PBM_GETRANGE, FALSE, 0)); }
    int BarPosition() { return static_cast<int>(SendMessageA(form->ProgressBarMain.Handle(), PBM_GETPOS, 0, 0)); }

    // The rows of `query` as "a:b,c:d".
    std::string Values(const std::string& query)
    {
        std::string text;
        for (const Row& row : sql.Rows(query)) {
            if (!text.empty()) text += ",";
            for (std::size_t i = 0; i < row.size(); ++i) text += (i ? ":" : "") + row[i].value_or("NULL");
        }
        return text;
    }

    Sql sql;
    std::unique_ptr<updater::TFrmMain> form;
    std::string folder;
};

TEST_F(ScriptRunnerTest, ExampleScriptRunsItsThreeStatements)
{
    sql.Exec("CREATE TABLE t_customer_old (id INTEGER)");
    sql.Exec("CREATE TABLE t_client (id INTEGER, name VARCHAR(40))");
    sql.Exec("INSERT INTO t_client VALUES (1, 'Ann'), (2, NULL)");

    EXPECT_EQ(Run(kExampleScript), std::nullopt);

    // Copied as they were: the UPDATE after the last "//" never ran.
    EXPECT_EQ(Values("SELECT id, name FROM t_customer ORDER BY id"), "1:Ann,2:NULL");
    EXPECT_EQ(sql.Scalar("SELECT to_regclass('t_customer_old')::text"), std::nullopt);
    EXPECT_EQ(BarMax(), 3);
    EXPECT_EQ(BarPosition(), 3);
}

// Whether a statement went to the table copy shows in its effect: the rows copied.
TEST_F(ScriptRunnerTest, DirectiveIsKnownByItsTrimmedUpperCasedStart)
{
    const std::string copy = "--COPYTABLE#t_src=t_dst#ID=ID#NAME=NAME\r\n";
    struct Case {
        const char* name;
        std::string script;
        bool copied;
        const char* failure;  // part of the failure's message; null when it succeeds
    } cases[] = {
        {"lower case", "--copytable#t_src=t_dst#ID=ID#NAME=NAME\r\n//\r\n", true, nullptr},
        {"mixed case", "--CopyTable#t_src=t_dst#ID=ID#NAME=NAME\r\n//\r\n", true, nullptr},
        {"after blanks", "   " + copy + "//\r\n", true, nullptr},
        {"after a tab", "\t" + copy + "//\r\n", true, nullptr},
        {"after empty lines, blanks and tabs, a /* line", "\r\n \t \r\n/* copy the clients\r\n\r\n" + copy + "//\r\n",
         true, nullptr},
        {"letters after the eleven characters", "--COPYTABLEROWS#t_src=t_dst#ID=ID#NAME=NAME\r\n//\r\n", true, nullptr},
        {"spread over lines", "--COPYTABLE\r\n#t_src=t_dst\r\n#ID=ID\r\n#NAME=NAME\r\n//\r\n", true, nullptr},
        {"other text before it goes to the server as SQL", "REM\r\n" + copy + "//\r\n", false, "syntax error"},
        {"an SQL line comment before it: one comment, run as SQL", "-- copy\r\n" + copy + "//\r\n", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql.Exec("DROP TABLE IF EXISTS t_src, t_dst");
        sql.Exec("CREATE TABLE t_src (id INTEGER, name VARCHAR(20))");
        sql.Exec("INSERT INTO t_src VALUES (1, 'a'), (2, 'b')");
        sql.Exec("CREATE TABLE t_dst (id INTEGER, name VARCHAR(20))");

        const std::optional<std::string> failure = Run(c.script);

        if (c.failure) {
            ASSERT_TRUE(failure);
            EXPECT_NE(failure->find(c.failure), std::string::npos) << *failure;
        } else {
            EXPECT_EQ(failure, std::nullopt);
        }
        EXPECT_EQ(Values("SELECT id, name FROM t_dst ORDER BY id"), c.copied ? "1:a,2:b" : "");
    }
}

// A failing statement is passed over only when its text holds "drop " (any letter case);
// the INSERT after it shows whether the run went on.
TEST_F(ScriptRunnerTest, DropRulePassesOverFailuresOfStatementsHoldingDropBlank)
{
    struct Case {
        const char* statement;
        const char* failure;  // part of the failure's message; null when passed over
    } cases[] = {
        {"DROP TABLE t_absent", nullptr},
        {"drop table t_absent", nullptr},
        {"ALTER TABLE t_absent DROP COLUMN note", nullptr},
        {"UPDATE t_absent SET note = 'do not drop me'", nullptr},
        {"ALTER TABLE t_absent DROP\r\nCOLUMN note", nullptr},  // the joining blank follows it
        {"--COPYTABLE#t_absent=t_mark#ID=ID#Drop Note=NOTE", nullptr},
        {"DELETE FROM t_absent_drop ", nullptr},  // a blank after it on the last line
        {"UPDATE t_absent SET note = 'drop\tit'", "relation \"t_absent\" does not exist"},
        {"DELETE FROM t_absent_drop", "relation \"t_absent_drop\" does not exist"},
        {"--COPYTABLE#t_absent=t_mark#ID=ID", "relation \"t_absent\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        sql.Exec("DROP TABLE IF EXISTS t_mark");
        sql.Exec("CREATE TABLE t_mark (id INTEGER)");

        const std::optional<std::string> failure = Run(c.statement + "\r\n//\r\nINSERT INTO t_mark VALUES (1)\r\n//\r\n"s);

        EXPECT_EQ(BarMax(), 2);
        if (c.failure) {
            ASSERT_TRUE(failure);
            EXPECT_NE(failure->find(c.failure), std::string::npos) << *failure;
            EXPECT_EQ(Values("SELECT id FROM t_mark"), "");
            EXPECT_EQ(BarPosition(), 0);
        } else {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(Values("SELECT id FROM t_mark"), "1");
            EXPECT_EQ(BarPosition(), 2);
        }
    }
}

TEST_F(ScriptRunnerTest, FailingStatementEndsTheRunWithTheDriversFailure)
{
    sql.Exec("CREATE TABLE t_run (id INTEGER)");
    WriteFile(folder + "script.sql",
              "INSERT INTO t_run VALUES (1)\r\n//\r\nINSERT INTO t_run VALUES (2)\r\n//\r\n"
              "INSERT INTO t_absent VALUES (3)\r\n//\r\nINSERT INTO t_run VALUES (4)\r\n//\r\n");
    try {
        form->RunScriptFile(folder + "script.sql");
        ADD_FAILURE() << "no failure";
    } catch (const odbc::EODBC& failure) {
        // Nothing added: neither the script's name nor the statement.
        ASSERT_FALSE(failure.Records().empty());
        EXPECT_EQ(failure.Message(), failure.Records().front().message);
        EXPECT_NE(failure.Message().find("relation \"t_absent\" does not exist"), std::string::npos) << failure.Message();
    }
    EXPECT_EQ(Values("SELECT id FROM t_run ORDER BY id"), "1,2");
    EXPECT_EQ(BarMax(), 4);
    EXPECT_EQ(BarPosition(), 2);
}

// The bar holds each statement's count, while its control is told a hundredth of the range
// at a time (every statement in a range of 100 or less) and exactly where the run stopped.
TEST_F(ScriptRunnerTest, BarHoldsEveryStatementAndItsControlPaintsAboutAHundredTimes)
{
    sql.Exec("CREATE TABLE t_many (id INTEGER CHECK (id <> 555))");
    form->Show();
    struct Case {
        const char* what;
        int statements;
        int first;  // the ids inserted are first, first + 1, ...: 555 is refused
        int done;
        int toldEvery;
    } cases[] = {
        {"ten statements", 10, 1000, 10, 1},
        {"a thousand", 1000, 1000, 1000, 10},
        {"a thousand, the 555th fails", 1000, 1, 554, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string script;
        for (int id = c.first; id < c.first + c.statements; ++id)
            script += "INSERT INTO t_many VALUES (" + std::to_string(id) + ")\r\n//\r\n";
        form->ProgressBarMain.SetMax(50);
        form->ProgressBarMain.SetPosition(7);
        BarWatch watch(form->ProgressBarMain.Handle());
        StepWatch steps(form->ProgressBarMain);

        EXPECT_EQ(Run(script).has_value(), c.done < c.statements);

        // Each statement found the bar holding the statements done before it.
        ASSERT_EQ(steps.steps.size(), static_cast<std::size_t>(c.done + (c.done < c.statements)));
        EXPECT_EQ(steps.Misstep(0, 0, c.statements), "");
        std::vector<int> told{0};
        for (int done = c.toldEvery; done <= c.done; done += c.toldEvery) told.push_back(done);
        if (c.done % c.toldEvery) told.push_back(c.done);
        EXPECT_EQ(watch.positionsSet, told);
        EXPECT_GE(watch.paints.size(), told.size() - 1);  // 0 may have been painted with the window
        EXPECT_LE(watch.paints.size(), told.size() + 1);
        EXPECT_EQ(BarMax(), c.statements);
        EXPECT_EQ(BarPosition(), c.done);
        EXPECT_EQ(form->ProgressBarMain.Position(), c.done);
    }
}

// Empty statements and statements of blanks go to the driver like any other, and the bar
// counts them. psqlODBC accepts them, except on a session that the server has ended: that
// rejection ends the run, since their text cannot hold "drop ".
TEST_F(ScriptRunnerTest, EmptyAndBlankStatementsAreHandedToTheDriverAndCounted)
{
    const std::string drop = "DROP TABLE IF EXISTS t_gone\r\n//\r\n";  // passed over if the session has ended
    const std::string insert = "INSERT INTO t_mark VALUES (1)\r\n//\r\n";
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> statements;  // as they are handed over
        std::size_t blank;                    // the empty or blank one among them
    } cases[] = {
        {"a // line first", "//\r\n" + insert, {"", " INSERT INTO t_mark VALUES (1)"}, 0},
        {"two // lines in a row", drop + "//\r\n" + insert,
         {" DROP TABLE IF EXISTS t_gone", "", " INSERT INTO t_mark VALUES (1)"}, 1},
        {"empty lines only", drop + "\r\n\r\n//\r\n" + insert,
         {" DROP TABLE IF EXISTS t_gone", "  ", " INSERT INTO t_mark VALUES (1)"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool ended : {false, true}) {
            SCOPED_TRACE(ended ? "the session ended" : "accepted");
            sql.Exec("DROP TABLE IF EXISTS t_mark");
            sql.Exec("CREATE TABLE t_mark (id INTEGER)");
            if (ended) EndConnection();
            const packtest::TraceLog trace;

            const std::optional<std::string> failure = Run(c.script);

            // What reached the driver manager, each with the CR LF that the query puts after it.
            std::vector<std::string> sent;
            for (std::size_t i = 0; i < (ended ? c.blank + 1 : c.statements.size()); ++i)
                sent.push_back(c.statements[i] + "\r\n");
            EXPECT_EQ(trace.Values("SQL"), sent);
            EXPECT_EQ(failure.has_value(), ended) << failure.value_or("");
            EXPECT_EQ(BarMax(), static_cast<int>(c.statements.size()));
            EXPECT_EQ(BarPosition(), static_cast<int>(ended ? c.blank : c.statements.size()));
            EXPECT_EQ(Values("SELECT id FROM t_mark"), ended ? "" : "1");
            if (ended) Reconnect();
        }
    }
}

TEST_F(ScriptRunnerTest, LineEndsAndZeroByteCutAsTheFormatSays)
{
    struct Case {
        const char* name;
        std::string script;
        const char* rows;
        int statements;
    } cases[] = {
        {"lone CR", "INSERT INTO t_lines VALUES (1, 'a\rb')\r//\rINSERT INTO t_lines VALUES (2, 'c')\r//", "1:a b,2:c", 2},
        {"lone LF", "INSERT INTO t_lines VALUES (1, 'a\nb')\n//\nINSERT INTO t_lines VALUES (2, 'c')\n//", "1:a b,2:c", 2},
        {"LF CR: an empty line after each", "INSERT INTO t_lines VALUES (1, 'a\n\rb')\n\r//\n\r", "1:a  b", 1},
        {"zero byte: nothing after it is read",
         "INSERT INTO t_lines VALUES (1, 'a')\r\n//\0\r\nINSERT INTO t_lines VALUES (2, 'b')\r\n//\r\n"s, "1:a", 1},
        // No statement: nothing runs, and the bar is set all the same.
        {"no // line", "INSERT INTO t_lines VALUES (1, 'a')\r\n", "", 0},
        {"empty file", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql.Exec("DROP TABLE IF EXISTS t_lines");
        sql.Exec("CREATE TABLE t_lines (id INTEGER, v VARCHAR(20))");
        form->ProgressBarMain.SetMax(7);  // as an earlier script may have left it
        form->ProgressBarMain.SetPosition(5);

        EXPECT_EQ(Run(c.script), std::nullopt);

        EXPECT_EQ(Values("SELECT id, v FROM t_lines ORDER BY id"), c.rows);
        EXPECT_EQ(BarMax(), c.statements);
        EXPECT_EQ(BarPosition(), c.statements);
    }
}

TEST_F(ScriptRunnerTest, Windows1252LettersReachTheServerUnchanged)
{
    sql.Exec("CREATE TABLE t_enc (v VARCHAR(10))");
    EXPECT_EQ(Run("INSERT INTO t_enc VALUES ('\xE4\xF6\xFC')\r\n//\r\n"), std::nullopt);
    // Checked on the server, whatever the test connection's own encoding.
    EXPECT_EQ(sql.Scalar("SELECT encode(convert_to(v, 'UTF8'), 'hex') FROM t_enc"), "c3a4c3b6c3bc");
}

namespace {

// The system's text for `error` as it ends a sentence: no trailing blanks, control
// characters or full stops.
std::string SystemText(DWORD error)
{
    char buffer[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.')) text.pop_back();
    return text;
}

struct HandleOwner {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~HandleOwner()
    {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

// The file is opened sharing read access only: another opener that may write keeps it
// shut, one that only reads does not.
TEST_F(ScriptRunnerTest, OpenFailureNamesTheFullPathAndTheSystemsText)
{
    sql.Exec("CREATE TABLE t_open (id INTEGER)");
    const std::string script = folder + "held.sql";
    WriteFile(script, "INSERT INTO t_open VALUES (1)\r\n//\r\n");
    CreateDirectoryA((folder + "sub").c_str(), nullptr);

    struct Case {
        const char* name;
        std::string path;
        std::string fullPath;
        DWORD error;           // 0: opens and runs
        DWORD otherAccess = 0;  // another opener's access while the script is opened
    } cases[] = {
        {"missing file", folder + "gone\\..\\missing.sql", folder + "missing.sql", ERROR_FILE_NOT_FOUND},
        {"a directory", folder + "sub", folder + "sub", ERROR_ACCESS_DENIED},
        {"the update directory (empty file name)", folder, folder, ERROR_ACCESS_DENIED},
        {"held open for writing", script, script, ERROR_SHARING_VIOLATION, GENERIC_WRITE},
        {"held open for reading", script, script, 0, GENERIC_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql.Exec("DELETE FROM t_open");
        form->ProgressBarMain.SetMax(7);
        form->ProgressBarMain.SetPosition(5);
        HandleOwner other;
        if (c.otherAccess) {
            other.handle = CreateFileA(script.c_str(), c.otherAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(other.handle, INVALID_HANDLE_VALUE);
        }

        std::optional<std::string> failure;
        try {
            form->RunScriptFile(c.path);
        } catch (const vcl::EFOpenError& error) {
            failure = error.Message();
        }

        if (c.error) {
            ASSERT_FALSE(SystemText(c.error).empty());
            EXPECT_EQ(failure, "Datei " + c.fullPath + " kann nicht ge\xF6" "ffnet werden. " + SystemText(c.error));
            EXPECT_EQ(BarMax(), 7);
            EXPECT_EQ(BarPosition(), 5);
            EXPECT_EQ(Values("SELECT id FROM t_open"), "");
        } else {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(Values("SELECT id FROM t_open"), "1");
        }
    }
}

// The runner cuts a view of the file, which stays shut to writers while the view lives.
TEST_F(ScriptRunnerTest, LoadedBytesKeepTheFileShutToWriters)
{
    const std::string path = folder + "view.sql";
    WriteFile(path, "A\r\n//\r\n");
    const auto openForWriting = [&] {
        HandleOwner writer;
        writer.handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return writer.handle != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
    };
    {
        const vcl::FileBytes bytes = vcl::LoadFileBytes(path);
        EXPECT_EQ(bytes.View(), "A\r\n//\r\n");
        EXPECT_EQ(openForWriting(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(openForWriting(), static_cast<DWORD>(ERROR_SUCCESS));
}

// A script on a fixed drive is cut from a view of the file; one on a network share is read
// into memory, so that a share that goes away while the script is cut fails no read of a
// view. Drive N: is a network share in the test runtime's Wine prefix.
TEST_F(ScriptRunnerTest, AScriptOnANetworkShareIsReadIntoMemoryAndRuns)
{
    sql.Exec("CREATE TABLE t_share (id INTEGER)");
    const std::string share = "N:\\script-runner";
    CreateDirectoryA(share.c_str(), nullptr);
    ASSERT_EQ(GetDriveTypeA("N:\\"), static_cast<UINT>(DRIVE_REMOTE));
    struct Case {
        const char* where;
        std::string path;
        DWORD memoryType;
    } cases[] = {
        {"fixed drive", folder + "share.sql", MEM_MAPPED},
        {"network share", share + "\\share.sql", MEM_PRIVATE},
    };
    const std::string script = "INSERT INTO t_share VALUES (1)\r\n//\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        sql.Exec("DELETE FROM t_share");
        WriteFile(c.path, script);
        {
            const vcl::FileBytes bytes = vcl::LoadFileBytes(c.path);
            EXPECT_EQ(bytes.View(), script);
            MEMORY_BASIC_INFORMATION memory{};
            ASSERT_NE(VirtualQuery(bytes.View().data(), &memory, sizeof memory), 0u);
            EXPECT_EQ(memory.Type, c.memoryType);
        }
        form->RunScriptFile(c.path);
        EXPECT_EQ(Values("SELECT id FROM t_share"), "1");
    }
}

// A file that a 32-bit process cannot hold whole: too large to be addressed at all, or
// larger than any free stretch of the address space (the files are sparse).
TEST_F(ScriptRunnerTest, FileBeyondTheAddressSpaceFailsWithOutOfMemory)
{
    const std::string path = folder + "huge.sql";
    for (const LONGLONG size : {3LL << 30, 0x7F000000LL}) {
        SCOPED_TRACE(size);
        {
            HandleOwner file;
            file.handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
            LARGE_INTEGER end{};
            end.QuadPart = size;
            ASSERT_TRUE(SetFilePointerEx(file.handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(file.handle));
        }
        form->ProgressBarMain.SetMax(7);
        form->ProgressBarMain.SetPosition(5);

        std::optional<std::string> failure;
        try {
            form->RunScriptFile(path);
        } catch (const vcl::EOutOfMemory& error) {
            failure = error.Message();
        }

        EXPECT_EQ(failure, "Zu wenig Arbeitsspeicher");
        EXPECT_EQ(BarMax(), 7);
        EXPECT_EQ(BarPosition(), 5);
        DeleteFileA(path.c_str());
    }
}
