// The exports as a host calls them: found by name and by ordinal, stdcall with the
// arguments taken off the stack by the callee, and how each function takes its type code,
// its directory, its other arguments and null pointers.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/odbc/PackTestSupport.h"  // the trace reader only; nothing of the layer is linked
#include "tests/updater/DllHost.h"

using namespace dlltest;

namespace {

// A code as readable text for the test's messages.
std::string Shown(const char* code)
{
    if (!code) return "(null)";
    std::string shown = "\"";
    for (const char* c = code; *c; ++c) {
        if (*c == '\t') shown += "\\t";
        else if (*c == '\r') shown += "\\r";
        else if (*c == '\n') shown += "\\n";
        else shown += *c;
    }
    return shown + "\"";
}

struct StackCall {
    int result;
    int removed;       // bytes the function took off the stack before it returned
    int espOffset;     // ESP after the call against before the pushes: 0 when balanced
};

// Pushes `count` pointers from the last to the first, calls `function`, and measures ESP
// around the call; ESP is put back by hand, so an unbalanced callee cannot derail the test.
StackCall CallByHand(const void* function, const char* const* args, int count)
{
    int result, removed, offset;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "movl %[n], %%ecx\n"
        "1:\n\t"
        "pushl -4(%[a],%%ecx,4)\n\t"
        "loop 1b\n\t"
        "movl %%esp, %%edi\n\t"
        "call *%[f]\n\t"
        "movl %%esp, %%edx\n\t"
        "subl %%edi, %%edx\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=d"(removed), "=c"(offset)
        : [f] "a"(function), [a] "b"(args), [n] "m"(count)
        : "esi", "edi", "memory", "cc");
    return {result, removed, offset};
}

}  // namespace

class DllArgumentsTest : public DllCallTest {};

TEST_F(DllArgumentsTest, TheFunctionsAreFoundByNameAndByOrdinal)
{
    const HMODULE module = Dll().module;
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(Dll().PerformUpdate));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(2))),
              reinterpret_cast<void*>(Dll().UpdateNeeded));
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(3)), nullptr);
    for (const char* decorated : {"_UpdateNeeded@28", "UpdateNeeded@28", "_PerformUpdate@32", "PerformUpdate@32"})
        EXPECT_EQ(GetProcAddress(module, decorated), nullptr) << decorated;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    EXPECT_TRUE(std::string(path).size() > 12 && std::string(path).substr(std::string(path).size() - 12) == "\\Morvane.dll")
        << path;
}

TEST_F(DllArgumentsTest, BothAreStdcallAndTakeTheirArgumentsOffTheStack)
{
    const std::string dir = Folder("stack");
    WriteManifest(dir, {{"s.sql", "V1_0_0_1"}});
    WriteScript(dir, "s.sql", {Note("s")});
    const Login login;
    const void* updateNeeded = reinterpret_cast<void*>(GetProcAddress(Dll().module, MAKEINTRESOURCEA(2)));
    const void* performUpdate = reinterpret_cast<void*>(GetProcAddress(Dll().module, MAKEINTRESOURCEA(1)));

    const char* checkArgs[] = {dir.c_str(), login.node.c_str(), login.database.c_str(), login.user.c_str(),
                               login.password.c_str(), login.driver.c_str(), "A"};
    const StackCall check = CallByHand(updateNeeded, checkArgs, 7);
    EXPECT_EQ(check.result, 1);
    EXPECT_EQ(check.removed, 28);
    EXPECT_EQ(check.espOffset, 0);

    const char* runArgs[] = {dir.c_str(), login.node.c_str(), login.database.c_str(), login.user.c_str(),
                             login.password.c_str(), login.driver.c_str(), "0", "V1_0_0_1"};
    const StackCall run = CallByHand(performUpdate, runArgs, 8);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.removed, 32);
    EXPECT_EQ(run.espOffset, 0);
    EXPECT_EQ(Ran(), std::vector<std::string>{"s"});
    EXPECT_EQ(Version(), "V1_0_0_1");
}

// Each section lists its own script; which one the call took shows the database type.
TEST_F(DllArgumentsTest, UpdateNeededTakesTheTrimmedCodeBForType1AndAnythingElseForType0)
{
    const std::string dir = Folder("check-types");
    WriteManifest(dir, {{"t0.sql", "V1_0_0_0"}}, {{"t1.sql", "V1_0_0_5"}});  // only type 1 is behind
    struct Case {
        const char* code;
        int expected;  // 1: type 1 was chosen
    } cases[] = {
        {"B", 1}, {" B", 1}, {"B  ", 1}, {"\tB", 1}, {"B\t", 1}, {"\r\nB", 1}, {"B\n", 1}, {" \tB\r\n ", 1},
        {"b", 0}, {"B1", 0}, {"BB", 0}, {"B B", 0}, {"A", 0}, {"1", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type code " + Shown(c.code));
        EXPECT_EQ(Check(dir, c.code), c.expected);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DllArgumentsTest, PerformUpdateTakesTheTrimmedCode1ForType1AndAnythingElseForType0)
{
    const std::string dir = Folder("run-types");
    WriteManifest(dir, {{"t0.sql", "V1_0_0_1"}}, {{"t1.sql", "V1_0_0_1"}});
    WriteScript(dir, "t0.sql", {Note("type 0")});
    WriteScript(dir, "t1.sql", {Note("type 1")});
    struct Case {
        const char* code;
        const char* ran;
    } cases[] = {
        {"1", "type 1"}, {" 1 ", "type 1"}, {"\t1\r\n", "type 1"},
        {"01", "type 0"}, {"1.0", "type 0"}, {"B", "type 0"}, {"0", "type 0"}, {"", "type 0"}, {nullptr, "type 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type code " + Shown(c.code));
        db->Exec("DELETE FROM ran");
        db->Exec("UPDATE tbl_db_version_base SET VERSION_NO = 'V1_0_0_0', VERSION_DATE = NULL");
        const std::string before = ServerNow();
        EXPECT_EQ(Dll().PerformUpdate(dir.c_str(), "n", "d", testsupport::UserName().c_str(),
                                      testsupport::Password().c_str(), testsupport::DriverName(), c.code, "V1_0_0_1"),
                  0);
        ExpectNothingLeft();
        EXPECT_EQ(Ran(), std::vector<std::string>{c.ran});
        // Type 0 stamps with TIMESTAMP, type 1 with SYSDATE: both the server's time here.
        EXPECT_TRUE(StampedSince("V1_0_0_1", before));
    }
    EXPECT_TRUE(Boxes().empty());
}

// Arguments 2 to 6 and 8 go on as they stand: the blanks and tabs around them reach the
// connection text, the login and the stamp. psqlODBC ignores node and database name, so they
// show only in the driver manager's trace; a role whose name and password begin and end with
// a blank can log in only when both arrive whole.
TEST_F(DllArgumentsTest, TheLoginArgumentsAndTheVersionToRecordAreNotTrimmed)
{
    const std::string role = " mt spaced ";
    db->Exec("DROP ROLE IF EXISTS \"" + role + "\"");
    db->Exec("CREATE ROLE \"" + role + "\" LOGIN PASSWORD ' pass word '");
    db->Exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO \"" + role + "\"");
    db->Exec("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO \"" + role + "\"");
    const std::string dir = Folder("untrimmed");
    WriteManifest(dir, {{"s.sql", "V1_0_0_1"}});
    WriteScript(dir, "s.sql", {"INSERT INTO ran (script) VALUES (current_user)"});
    Login login;
    login.node = " test-node\t";
    login.database = "\tTESTDB ";
    login.user = role;
    login.password = " pass word ";
    // The trace masks the password, one star for each of its characters.
    const std::string connectionText = "UID= mt spaced ;PWD=" + std::string(login.password.size(), '*') + ";DRIVER=" +
                                       login.driver + ";ServerNode= test-node\t;ServerDB=\tTESTDB ;";
    for (bool run : {false, true}) {
        SCOPED_TRACE(run ? "PerformUpdate" : "UpdateNeeded");
        const packtest::TraceLog trace;
        EXPECT_EQ(run ? Run(dir, " V1_0_0_1\t", "0", login) : Check(dir, "A", login), run ? 0 : 1);
        EXPECT_EQ(trace.Values("Str In"), std::vector<std::string>{connectionText});
    }
    EXPECT_EQ(Ran(), std::vector<std::string>{role});
    EXPECT_EQ(Version(), " V1_0_0_1\t");
    EXPECT_TRUE(Boxes().empty());
}

// The folders behind the directory strings:
//   long        lists nothing
//   long\x      lists a newer script: the check answers 1
//   long\b      lists no newer script: the check answers 0, the run only stamps
//   plain       lists a newer script that notes "plain"
// The 255-character string is long padded with "\." up to "\x"; the 300-character one is it
// followed by "\..\b" and more "\.". The profile API takes such a string and finds the short
// folder it names, while Wine's CreateFileA refuses any path beyond 260 characters, so a
// script below the 255 characters cannot be opened.
class DllDirectoryTest : public DllCallTest {
protected:
    void SetUp() override
    {
        DllCallTest::SetUp();
        plain = Folder("plain");
        WriteManifest(plain, {{"s.sql", "V1_0_0_1"}});
        WriteScript(plain, "s.sql", {Note("plain")});

        const std::string parent = Folder("long");
        WriteManifest(parent, {});
        const std::string x = (parent.size() % 2) ? "x" : "xy";  // makes the length come out at 255
        CreateDirectoryA((parent + "\\" + x).c_str(), nullptr);
        CreateDirectoryA((parent + "\\b").c_str(), nullptr);
        WriteManifest(parent + "\\" + x, {{"x.sql", "V1_0_0_1"}});
        WriteScript(parent + "\\" + x, "x.sql", {Note("x")});
        WriteManifest(parent + "\\b", {{"b.sql", "V1_0_0_0"}});
        WriteScript(parent + "\\b", "b.sql", {Note("b")});

        dir255 = parent;
        while (dir255.size() + 1 + x.size() < 255) dir255 += "\\.";
        dir255 += "\\" + x;
        dir300 = dir255 + "\\..\\b";
        while (dir300.size() < 300) dir300 += "\\.";
        ASSERT_EQ(dir255.size(), 255u);
        ASSERT_EQ(dir300.size(), 300u);
    }

    std::string plain, dir255, dir300;
};

TEST_F(DllDirectoryTest, UpdateNeededTakesAtMost255CharactersAsTheyStand)
{
    struct Case {
        std::string directory;
        int expected;
        const char* why;
    } cases[] = {
        {plain, 1, "the plain folder"},
        {plain + "\\", 1, "a trailing \\ gives two of them, which name the same folder"},
        {" " + plain, 0, "a leading blank stays, so the manifest is not found"},
        {plain + " ", 0, "a trailing blank stays"},
        {"\t" + plain, 0, "a leading tab stays"},
        {plain + "\t", 0, "a trailing tab stays"},
        {dir255, 1, "exactly 255 characters are taken whole (without the last one: long\\ or long\\x)"},
        {dir300, 1, "300 characters are cut to the 255 that name long\\x (whole they would name long\\b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Check(c.directory), c.expected);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DllDirectoryTest, PerformUpdateTakesTheWholeDirectoryTrimmed)
{
    struct Case {
        std::string directory;
        int expected;
        std::vector<std::string> ran;
        const char* why;
    } cases[] = {
        {plain, 0, {"plain"}, "the plain folder"},
        {plain + "\\", 0, {"plain"}, "a trailing \\ gives two of them, which name the same folder"},
        {" " + plain, 0, {"plain"}, "a leading blank is trimmed"},
        {plain + " ", 0, {"plain"}, "a trailing blank is trimmed"},
        {"\t" + plain, 0, {"plain"}, "a leading tab is trimmed"},
        {plain + "\t", 0, {"plain"}, "a trailing tab is trimmed"},
        {" \t\r\n" + plain + "\r\n\t ", 0, {"plain"}, "every control character at either end is trimmed"},
        {dir300, 0, {}, "all 300 characters are taken: long\\b lists no newer script, so only the stamp is made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        db->Exec("DELETE FROM ran");
        db->Exec("UPDATE tbl_db_version_base SET VERSION_NO = 'V1_0_0_0'");
        EXPECT_EQ(Run(c.directory, "V1_0_0_7"), c.expected);
        EXPECT_EQ(Ran(), c.ran);
        EXPECT_EQ(Version(), "V1_0_0_7");
    }
    EXPECT_TRUE(Boxes().empty());

    // 255 characters are taken whole: the manifest of long\x lists a newer script, whose path
    // of 261 characters Wine cannot open; the failure names the path as it was built.
    db->Exec("UPDATE tbl_db_version_base SET VERSION_NO = 'V1_0_0_0'");
    EXPECT_EQ(Run(dir255, "V1_0_0_7"), 2);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text.rfind("Datei " + dir255 + "\\x.sql kann nicht ge\xF6" "ffnet werden.", 0), 0u)
        << Boxes()[0].text;
    EXPECT_EQ(Version(), "V1_0_0_0");
}

TEST_F(DllDirectoryTest, ANullDirectoryFailsTheCheckButIsEmptyTextForTheRun)
{
    CallEvents events;
    const Login login;
    EXPECT_EQ(Dll().UpdateNeeded(nullptr, login.node.c_str(), login.database.c_str(), login.user.c_str(),
                                 login.password.c_str(), login.driver.c_str(), "A"),
              2);
    const Clock::time_point returned = Clock::now();
    ExpectNothingLeft();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "UpdateNeeded: no update directory given (null pointer)");
    // The window was made, released before the box and gone while it was up; then the wait.
    EXPECT_EQ(events.Kinds(), (std::vector<CallEvents::Kind>{CallEvents::WindowCreated, CallEvents::BoxCreated,
                                                                CallEvents::WindowDestroyed, CallEvents::BoxDestroyed}));
    ASSERT_NE(events.First(CallEvents::BoxDestroyed), nullptr);
    EXPECT_GE(MillisecondsBetween(events.First(CallEvents::BoxDestroyed)->at, returned), 500);

    // "\" alone: the manifest is looked for at the root of the current drive, where there is
    // none, so the run only stamps.
    ASSERT_EQ(GetFileAttributesA("\\UpdateFiles.ini"), INVALID_FILE_ATTRIBUTES);
    const std::string before = ServerNow();
    EXPECT_EQ(Dll().PerformUpdate(nullptr, login.node.c_str(), login.database.c_str(), login.user.c_str(),
                                  login.password.c_str(), login.driver.c_str(), "0", "V1_0_0_3"),
              0);
    ExpectNothingLeft();
    EXPECT_TRUE(StampedSince("V1_0_0_3", before));
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(DllDirectoryTest, NullPointersForTheOtherArgumentsAreEmptyText)
{
    const Login login;
    // Node and database name are ignored by the test driver; a null type code is type 0.
    EXPECT_EQ(Dll().UpdateNeeded(plain.c_str(), nullptr, nullptr, login.user.c_str(), login.password.c_str(),
                                 login.driver.c_str(), nullptr),
              1);
    ExpectNothingLeft();
    EXPECT_EQ(Dll().PerformUpdate(plain.c_str(), nullptr, nullptr, login.user.c_str(), login.password.c_str(),
                                  login.driver.c_str(), nullptr, nullptr),
              0);
    ExpectNothingLeft();
    EXPECT_EQ(Ran(), std::vector<std::string>{"plain"});
    EXPECT_EQ(Version(), "");  // the empty version to record
    EXPECT_TRUE(Boxes().empty());
}
