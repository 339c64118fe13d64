// The update check and the update run through the DLL: which scripts run and in what order,
// the stamp, the failures and their message box, the window, and the final wait.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/updater/DllHost.h"

using namespace dlltest;

namespace {

// NULL, an empty VERSION_NO and an emptied version table all lead to this text. The umlaut is
// written as one 8-bit byte, so the comparison does not depend on how this source file is encoded.
const char kNoInteger[] = "'' ist kein g\xFC" "ltiger Integerwert";

// The program's file name is MorvaneDLL_Roads.Test.exe.
const char kCaption[] = "Morvanedll_roads";

// For messages that come from the server or the driver: only the telling part is compared, and the
// words around it are left open.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

class DllRoadsTest : public DllCallTest {
protected:
    // A folder whose manifest (type 0) lists a script for each version, each noting its version.
    std::string Scripts(const std::string& name, const std::vector<std::string>& versions)
    {
        // Each version serves as file name, manifest version and note, so what Ran() returns can
        // be compared directly with a list of versions. The manifest keeps the order of the
        // vector. An empty vector still writes a manifest, one that lists nothing, which is a
        // different case from a folder without a manifest.
        const std::string dir = Folder(name);
        std::vector<Listed> listed;
        for (const std::string& version : versions) {
            listed.push_back({version + ".sql", version});
            WriteScript(dir, version + ".sql", {Note(version)});
        }
        WriteManifest(dir, listed);
        return dir;
    }
};

TEST_F(DllRoadsTest, AVersionTableMissingOrEmptyNeedsNoUpdateButFailsTheRun)
{
    struct Case {
        const char* why;
        const char* arrange;
        std::string boxText;  // a part of it
    } cases[] = {
        {"missing", "DROP VIEW TBL_DB_VERSION", "relation \"tbl_db_version\" does not exist"},
        {"empty", "DELETE FROM tbl_db_version_base", kNoInteger},
    };
    const std::string dir = Scripts("no-version", {"V1_0_0_1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The first case drops the view and the second empties the table under it, so every case
        // starts by restoring the tables before it breaks them in its own way.
        ResetTables();
        db->Exec(c.arrange);
        // The list of boxes grows over the whole test, so each case counts from where it began.
        const std::size_t boxesBefore = Boxes().size();

        EXPECT_EQ(Check(dir), 0);
        EXPECT_EQ(Boxes().size(), boxesBefore) << "the check shows no box";

        EXPECT_EQ(Run(dir, "V1_0_0_1"), 2);
        // An assertion that ends the test, because back() on an empty list would be undefined.
        ASSERT_EQ(Boxes().size(), boxesBefore + 1);
        EXPECT_TRUE(Contains(Boxes().back().text, c.boxText)) << Boxes().back().text;
        EXPECT_TRUE(Ran().empty());
        // Asked of the table under the view, since the view itself is gone in the first case.
        EXPECT_EQ(db->Scalar("SELECT count(*) FROM tbl_db_version_base WHERE VERSION_DATE IS NOT NULL"), "0")
            << "nothing stamped";
    }
}

// A row that holds no version is no missing table: both roads fail at its conversion, the
// check too, also when the manifest lists nothing.
TEST_F(DllRoadsTest, AFirstRowWithoutAVersionFailsTheCheckAsItFailsTheRun)
{
    struct Case {
        const char* why;
        // NULL and the empty string are separate cases here, although both end in the same
        // message. For "V1.2" the message quotes '1.2', the text without its leading V.
        std::optional<std::string> versionNo;  // none: NULL
        bool listsNothing;
        std::string boxText;
    } cases[] = {
        {"NULL", std::nullopt, false, kNoInteger},
        {"NULL, and the manifest lists nothing", std::nullopt, true, kNoInteger},
        {"empty", "", false, kNoInteger},
        {"no version string", "V1.2", false, "'1.2' ist kein g\xFC" "ltiger Integerwert"},
        {"no version string, and the manifest lists nothing", "V1.2", true, "'1.2' ist kein g\xFC" "ltiger Integerwert"},
    };
    const std::string listing = Scripts("no-version-string", {"V1_0_0_1"});
    const std::string listingNothing = Scripts("no-version-string-nothing-listed", {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string& dir = c.listsNothing ? listingNothing : listing;
        ResetTables();
        // NULL must go in without quotes, or the row would hold the four letters as text.
        db->Exec("UPDATE tbl_db_version_base SET VERSION_NO = " + (c.versionNo ? testsupport::Quote(*c.versionNo) : "NULL"));
        const std::size_t boxesBefore = Boxes().size();

        EXPECT_EQ(Check(dir), 2);
        // One more box after the check and a second one after the run: unlike a missing table, a
        // bad version is reported by the check as well.
        ASSERT_EQ(Boxes().size(), boxesBefore + 1);
        EXPECT_EQ(Boxes().back().text, c.boxText);

        EXPECT_EQ(Run(dir, "V1_0_0_1"), 2);
        ASSERT_EQ(Boxes().size(), boxesBefore + 2);
        EXPECT_EQ(Boxes().back().text, c.boxText);
        EXPECT_TRUE(Ran().empty());
        EXPECT_EQ(db->Scalar("SELECT count(*) FROM tbl_db_version_base WHERE VERSION_DATE IS NOT NULL"), "0")
            << "nothing stamped";
    }
}

TEST_F(DllRoadsTest, WithoutANewerScriptTheCheckAnswers0AndTheRunOnlyStamps)
{
    struct Case {
        const char* why;
        std::string databaseVersion;
        // No value means a folder without a manifest, while an empty vector means a manifest with
        // no entries.
        std::optional<std::vector<std::string>> listed;  // none: no manifest
    } cases[] = {
        {"no manifest", "V1_0_0_0", std::nullopt},
        {"a manifest whose type 0 section lists nothing", "V1_0_0_0", std::vector<std::string>{}},
        {"no position greater anywhere", "V1_2_3_4", std::vector<std::string>{"V1_2_3_4", "V1_2_0_0", "V0_0_3_4", "V1_1_1_1"}},
        {"numbers, not text: 9 is less than 10", "V1_10_0_0", std::vector<std::string>{"V1_9_0_0"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string dir;
        if (c.listed) {
            // The counter gives every case a folder of its own, so the case without a manifest
            // cannot pick up one written for another case.
            dir = Scripts("not-newer" + std::to_string(n++), *c.listed);
        } else {
            dir = Folder("not-newer" + std::to_string(n++));
        }
        db->Exec("DELETE FROM ran");
        db->Exec("UPDATE tbl_db_version_base SET VERSION_NO = " + testsupport::Quote(c.databaseVersion));

        EXPECT_EQ(Check(dir), 0);
        // Taken from the server just before the run, so the stamp is compared with the clock that
        // the start time came from. It also keeps the stamp of the previous case, which has the
        // same version, from passing for this one.
        const std::string before = ServerNow();
        // No manifest here lists V9_9_9_9, so a stamp with it can only come from the version
        // handed to the run.
        EXPECT_EQ(Run(dir, "V9_9_9_9"), 0);
        EXPECT_TRUE(Ran().empty());
        EXPECT_TRUE(StampedSince("V9_9_9_9", before));
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DllRoadsTest, TheRunRunsEveryScriptFromTheFirstNewerOneInListOrderThenStamps)
{
    // In the first case V1_0_0_1 equals the database's version and is skipped, so the run starts
    // at V1_0_0_2. In the second, V1_0_0_5 is newer than V1_0_0_4 and starts the run, and from
    // there on no record is compared again.
    struct Case {
        std::string databaseVersion;
        std::vector<std::string> listed;
        std::vector<std::string> ran;
    } cases[] = {
        {"V1_0_0_1", {"V1_0_0_1", "V1_0_0_2", "V1_0_0_3"}, {"V1_0_0_2", "V1_0_0_3"}},
        // The second record is older than the database and runs all the same.
        {"V1_0_0_4", {"V1_0_0_5", "V1_0_0_3", "V1_0_0_7"}, {"V1_0_0_5", "V1_0_0_3", "V1_0_0_7"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("database at " + c.databaseVersion);
        const std::string dir = Scripts("newer" + std::to_string(n++), c.listed);
        // Without this the two notes of the first case would stand in front of those of the
        // second.
        db->Exec("DELETE FROM ran");
        db->Exec("UPDATE tbl_db_version_base SET VERSION_NO = " + testsupport::Quote(c.databaseVersion));

        EXPECT_EQ(Check(dir), 1);
        const std::string before = ServerNow();
        // V2_0_0_0 differs from the last script's version in both cases, which shows that the
        // stamp takes the caller's version and not that of the last script run.
        EXPECT_EQ(Run(dir, "V2_0_0_0"), 0);
        EXPECT_EQ(Ran(), c.ran);
        EXPECT_TRUE(StampedSince("V2_0_0_0", before));
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DllRoadsTest, ARecordWithAnEmptyFileNameFailsToOpenTheDirectory)
{
    const std::string dir = Folder("empty-name");
    // With nothing after the backslash, the path of the second record is the folder itself, which
    // cannot be opened as a file. By then s1 has run and keeps its effect, and s3 is never
    // reached.
    WriteManifest(dir, {{"s1.sql", "V1_0_0_1"}, {"", "V1_0_0_2"}, {"s3.sql", "V1_0_0_3"}});
    WriteScript(dir, "s1.sql", {Note("s1")});
    WriteScript(dir, "s3.sql", {Note("s3")});

    EXPECT_EQ(Run(dir, "V1_0_0_3"), 2);
    ASSERT_EQ(Boxes().size(), 1u);
    // rfind with position 0 tests for a prefix, and what follows the sentence is not compared. The
    // literal is split after \xF6 because the letters "ff" are hex digits and would be read as
    // part of the escape.
    EXPECT_EQ(Boxes()[0].text.rfind("Datei " + dir + "\\ kann nicht ge\xF6" "ffnet werden.", 0), 0u) << Boxes()[0].text;
    EXPECT_EQ(Ran(), std::vector<std::string>{"s1"});
    EXPECT_EQ(Version(), "V1_0_0_0");
}

// Five scripts, the third failing after a statement of its own has run.
class DllFailingRunTest : public DllRoadsTest {
protected:
    void SetUp() override
    {
        DllRoadsTest::SetUp();
        dir = Folder("third-fails");
        std::vector<Listed> listed;
        for (int i = 1; i <= 5; ++i) {
            const std::string name = "s" + std::to_string(i);
            listed.push_back({name + ".sql", "V1_0_0_" + std::to_string(i)});
            // The failing statement stands between two notes: "s3 before" must be kept and "s3
            // after" must never appear, so the tests can see exactly where the run stopped.
            if (i == 3)
                WriteScript(dir, name + ".sql", {Note("s3 before"), "INSERT INTO no_such_table VALUES (1)", Note("s3 after")});
            else
                WriteScript(dir, name + ".sql", {Note(name)});
        }
        WriteManifest(dir, listed);
    }
    std::string dir;
};

TEST_F(DllFailingRunTest, WhatRanBeforeTheFailureStaysAndNothingIsStamped)
{
    // Both observers start before the call, because the window is created and destroyed inside it.
    VisibilityWatch watch;
    CallEvents events;

    EXPECT_EQ(Run(dir, "V1_0_0_5"), 2);
    watch.Stop();

    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Contains(Boxes()[0].text, "relation \"no_such_table\" does not exist")) << Boxes()[0].text;
    // The note written by the failing script itself stays too, so neither the script nor the whole
    // run is rolled back.
    EXPECT_EQ(Ran(), (std::vector<std::string>{"s1", "s2", "s3 before"}));
    EXPECT_EQ(Version(), "V1_0_0_0");
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM tbl_db_version_base WHERE VERSION_DATE IS NULL"), "1");
    // Never hidden by the run: still on screen when the box was made, destroyed after.
    EXPECT_TRUE(watch.SeenVisible());
    EXPECT_EQ(events.Kinds(), (std::vector<CallEvents::Kind>{CallEvents::WindowCreated, CallEvents::BoxCreated,
                                                                CallEvents::WindowDestroyed, CallEvents::BoxDestroyed}));
    ASSERT_NE(events.First(CallEvents::BoxCreated), nullptr);
    EXPECT_TRUE(events.First(CallEvents::BoxCreated)->updateWindowVisible);
}

TEST_F(DllFailingRunTest, TheBoxShowsTheFailureModallyAfterTheWindowAndItsConnectionAreGone)
{
    HostWindow host(nullptr, true);
    // The host window must be enabled beforehand, or finding it disabled while the box is up would
    // prove nothing.
    ASSERT_TRUE(IsWindowVisible(host.Handle()) && IsWindowEnabled(host.Handle()));
    // The starting values are ones that the checks below reject, so the test also fails if the
    // callback never runs.
    struct AtBox {
        bool hostEnabled = true;
        std::size_t updateWindows = 99;
        int connections = 99;
    } atBox;
    onBox = [&](HWND, const testsupport::SeenMessageBox&) {
        atBox.hostEnabled = IsWindowEnabled(host.Handle()) != FALSE;
        atBox.updateWindows = UpdateWindows().size();
        atBox.connections = SettledConnections(*db);  // the test's thread is inside the call
    };
    CallEvents events;

    EXPECT_EQ(Run(dir, "V1_0_0_5"), 2);
    // Read directly after the call, so that the time the checks take is not counted towards the
    // 500 ms.
    const Clock::time_point returned = Clock::now();

    const std::vector<testsupport::SeenMessageBox> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const testsupport::SeenMessageBox& box = boxes[0];
    EXPECT_TRUE(Contains(box.text, "relation \"no_such_table\" does not exist")) << box.text;
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_FALSE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(atBox.hostEnabled) << "the box is modal to the calling thread's windows";
    EXPECT_TRUE(IsWindowEnabled(host.Handle()));
    EXPECT_EQ(atBox.updateWindows, 0u) << "the released window is destroyed while the box is up";
    EXPECT_EQ(atBox.connections, 0) << "and its connection has ended with it";
    ASSERT_NE(events.First(CallEvents::BoxDestroyed), nullptr);
    // Measured from the end of the box: the final wait follows it, and the time the box stood open
    // does not count towards it.
    EXPECT_GE(MillisecondsBetween(events.First(CallEvents::BoxDestroyed)->at, returned), 500);
}

TEST_F(DllRoadsTest, ARefusedConnectionFailsTheCheckUnseenAndTheRunOnScreen)
{
    const Login login = RoleLogin("mt_dll_refused", "right", "wrong");
    const std::string dir = Scripts("refused", {"V1_0_0_1"});
    struct Case {
        const char* why;
        bool run;
    } cases[] = {{"check", false}, {"run", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VisibilityWatch watch;
        EXPECT_EQ(c.run ? Run(dir, "V1_0_0_1", "0", login) : Check(dir, "A", login), 2);
        watch.Stop();
        // Shows that the check did create a window, so not having seen it visible means it stayed
        // hidden and not that there was none.
        EXPECT_TRUE(watch.SeenExisting());
        EXPECT_EQ(watch.SeenVisible(), c.run);
        ASSERT_FALSE(Boxes().empty());
        const std::string text = Boxes().back().text;
        // The step that failed stands at the very start of the text, while the server's reason may
        // come anywhere after it.
        EXPECT_EQ(text.rfind("InitDBAndConnect: ", 0), 0u) << text;
        EXPECT_TRUE(Contains(text, "password authentication failed for user \"mt_dll_refused\"")) << text;
    }
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(Version(), "V1_0_0_0");
}

TEST_F(DllRoadsTest, ASuccessfulCallReturnsNoSoonerThan500msAfterItsRoadEnded)
{
    const std::string dir = Scripts("timing", {"V1_0_0_1"});
    struct Case {
        const char* why;
        bool run;
        int expected;
    } cases[] = {{"check", false, 1}, {"run", true, 0}};
    // Each case has its own event recorder, so the exact list of events below holds one call only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CallEvents events;
        EXPECT_EQ(c.run ? Run(dir, "V1_0_0_1") : Check(dir), c.expected);
        const Clock::time_point returned = Clock::now();
        // The window is destroyed at the first dispatch of the final wait, after the road.
        EXPECT_EQ(events.Kinds(), (std::vector<CallEvents::Kind>{CallEvents::WindowCreated, CallEvents::WindowDestroyed}));
        ASSERT_NE(events.First(CallEvents::WindowDestroyed), nullptr);
        EXPECT_GE(MillisecondsBetween(events.First(CallEvents::WindowDestroyed)->at, returned), 500);
    }
    EXPECT_TRUE(Boxes().empty());
}

// psqlODBC refuses the first fetch of an empty select list, so a table-copy directive without
// a column piece fails the run like any failing statement. A SELECT ... INTO, which has no
// result set, runs.
TEST_F(DllRoadsTest, ACopyDirectiveWithoutAColumnPieceFailsTheRunWithTheDriversText)
{
    // SELECT ... INTO creates its target and fails if the table is already there, so t_client_kept
    // must be gone before the run.
    db->Exec("DROP TABLE IF EXISTS t_client, t_client_kept, t_customer");
    db->Exec("CREATE TABLE t_client (id INTEGER)");
    db->Exec("INSERT INTO t_client VALUES (1), (2), (3)");
    db->Exec("CREATE TABLE t_customer (id INTEGER)");
    const std::string dir = Folder("copy-no-column");
    WriteManifest(dir, {{"s1.sql", "V1_0_0_1"}, {"s2.sql", "V1_0_0_2"}});
    // The directive names the two tables but no "#source=target" column pair. The notes on either
    // side show that the statements before it ran and that the script ended there.
    WriteScript(dir, "s1.sql",
                {"SELECT * INTO t_client_kept FROM t_client", Note("before"), "--COPYTABLE#T_CLIENT=T_CUSTOMER",
                 Note("after")});
    WriteScript(dir, "s2.sql", {Note("s2")});

    EXPECT_EQ(Run(dir, "V1_0_0_2"), 2);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Bindings were not allocated properly.");
    EXPECT_EQ(Ran(), std::vector<std::string>{"before"});
    // The three rows copied by the first statement outlast the later failure, while t_customer
    // stays empty although t_client had rows to copy.
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM t_client_kept"), "3");
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM t_customer"), "0");
    EXPECT_EQ(Version(), "V1_0_0_0");
    EXPECT_EQ(db->Scalar("SELECT count(*) FROM tbl_db_version_base WHERE VERSION_DATE IS NULL"), "1");
}
