// Many calls in one host process, checks and runs, successes and failures mixed, leave
// nothing behind: no open files, windows, memory or server connections.
#include <windows.h>
#include <psapi.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "tests/updater/DllHost.h"

using namespace dlltest;

namespace {

using testsupport::WindowsOfThisThread;

struct Memory {
    SIZE_T workingSet;
    SIZE_T committed;  // Wine leaves PrivateUsage at 0; PagefileUsage counts what is committed
};

Memory MemoryOfThisProcess()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {counters.WorkingSetSize, counters.PagefileUsage};
}

}  // namespace

class DllLoadTest : public DllCallTest {};

TEST_F(DllLoadTest, TwoHundredMixedCallsLeaveNothingBehind)
{
    // ok: a newer script that counts its runs, and a stamp that keeps the version as it was;
    // failing: a newer script whose second statement fails.
    const std::string ok = Folder("ok");
    WriteManifest(ok, {{"count.sql", "V1_0_0_1"}});
    WriteScript(ok, "count.sql", {Note("ok")});
    const std::string failing = Folder("failing");
    WriteManifest(failing, {{"fail.sql", "V1_0_0_1"}});
    WriteScript(failing, "fail.sql", {Note("failing"), "INSERT INTO no_such_table VALUES (1)"});
    const Login l;

    int calls = 0;
    auto call = [&](int kind) {
        ++calls;
        switch (kind) {
        case 0: EXPECT_EQ(Check(ok), 1) << "call " << calls; break;
        case 1: EXPECT_EQ(Run(ok, "V1_0_0_0"), 0) << "call " << calls; break;
        case 2: EXPECT_EQ(Run(failing, "V1_0_0_0"), 2) << "call " << calls; break;
        default:
            EXPECT_EQ(Dll().UpdateNeeded(nullptr, l.node.c_str(), l.database.c_str(), l.user.c_str(),
                                         l.password.c_str(), l.driver.c_str(), "A"),
                      2)
                << "call " << calls;
            ExpectNothingLeft();
            break;
        }
    };
    {
        const int before = testsupport::OpenFilesOfThisProcess();
        Sql extra;
        ASSERT_GT(testsupport::OpenFilesOfThisProcess(), before) << "the count must see this process's own sockets";
    }
    // Warm-up: the ODBC environment, the driver, the window class and the box are made once.
    for (int i = 0; i < 8; ++i) call(i % 4);
    const int files = testsupport::OpenFilesOfThisProcess();
    const int windows = WindowsOfThisThread();
    const Memory memory = MemoryOfThisProcess();
    ASSERT_GT(files, 0);

    for (int i = 0; i < 200; ++i) call(i % 4);

    EXPECT_EQ(testsupport::OpenFilesOfThisProcess(), files);
    EXPECT_EQ(WindowsOfThisThread(), windows);
    const Memory after = MemoryOfThisProcess();
    // Generous against the allocator's own growth, far below a connection or a window per call.
    constexpr SIZE_T kBound = 4 * 1024 * 1024;
    EXPECT_LE(after.workingSet, memory.workingSet + kBound) << memory.workingSet << " -> " << after.workingSet;
    EXPECT_LE(after.committed, memory.committed + kBound) << memory.committed << " -> " << after.committed;
    EXPECT_EQ(SettledConnections(*db), 0);
    EXPECT_EQ(Boxes().size(), 2u * 208 / 4);
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM ran WHERE script = 'ok'"), "52");
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM ran WHERE script = 'failing'"), "52");
    std::printf("open files %d, windows %d, working set %lu -> %lu KB, committed %lu -> %lu KB\n", files, windows,
                static_cast<unsigned long>(memory.workingSet / 1024), static_cast<unsigned long>(after.workingSet / 1024),
                static_cast<unsigned long>(memory.committed / 1024), static_cast<unsigned long>(after.committed / 1024));
}
