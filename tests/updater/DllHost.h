// The built Morvane.dll as a host program meets it: loaded from the build tree with
// LoadLibraryA, its two functions found with GetProcAddress, and what a host can see of a
// call from outside: the update window, the message box, the server's connections, the
// tables that the scripts touch. Shared by the test programs of the DLL.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HostWindow.h"
#include "tests/support/MessageBoxCloser.h"
#include "tests/support/MorvaneDll.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"

namespace dlltest {

using Clock = std::chrono::steady_clock;
using testsupport::Sql;

using testsupport::Library;

// The DLL, loaded once per process from its place in the build tree; the functions by name.
inline const Library& Dll()
{
    static const Library library = testsupport::LoadMorvane(MORVANE_DLL);
    return library;
}

// The test cluster's login; psqlODBC takes the database from PGDATABASE and ignores node and
// database name, which go to the DLL all the same.
struct Login {
    std::string node = "test-node";
    std::string database = "TESTDB";
    std::string user = testsupport::UserName();
    std::string password = testsupport::Password();
    std::string driver = testsupport::DriverName();
};

inline long long MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// --- Update directories ---

struct Listed {
    std::string file;
    std::string version;
};

// "UpdateFiles.ini" in `folder` (no trailing "\") with a section for each database type.
inline void WriteManifest(const std::string& folder, const std::vector<Listed>& type0,
                          const std::vector<Listed>& type1 = {})
{
    std::string text;
    const std::vector<Listed>* sections[] = {&type0, &type1};
    for (int type = 0; type < 2; ++type) {
        text += "[Files_DBType" + std::to_string(type) + "]\r\n";
        text += "FileCount=" + std::to_string(sections[type]->size()) + "\r\n";
        for (std::size_t i = 0; i < sections[type]->size(); ++i) {
            const std::string key = "File" + std::to_string(i + 1);
            text += key + "=" + (*sections[type])[i].file + "\r\n";
            text += key + "_Version=" + (*sections[type])[i].version + "\r\n";
        }
    }
    testsupport::WriteFile(folder + "\\UpdateFiles.ini", text);
}

// A script file: each statement followed by its "//" line.
inline void WriteScript(const std::string& folder, const std::string& file, const std::vector<std::string>& statements)
{
    std::string text;
    for (const std::string& statement : statements) text += statement + "\r\n//\r\n";
    testsupport::WriteFile(folder + "\\" + file, text);
}

// The statement with which a script notes that it ran (the table "ran" of the fixture).
inline std::string Note(const std::string& what)
{
    return "INSERT INTO ran (script) VALUES ('" + what + "')";
}

// A scratch folder of the test's own, as the DLL takes it: without a trailing "\".
inline std::string Folder(const std::string& name)
{
    std::string path = testsupport::ScratchFolder(name);
    path.pop_back();
    return path;
}

// --- What a host sees of a call ---

inline bool IsUpdateWindow(HWND window)
{
    wchar_t caption[64] = {};
    return InternalGetWindowText(window, caption, 64) && std::wstring(caption) == L"Update Database";
}

inline BOOL CALLBACK CollectUpdateWindow(HWND window, LPARAM list)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsUpdateWindow(window))
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The "Update Database" windows of this process, whichever thread made them. The caption is
// read without a message, since the thread that owns the window may be busy.
inline std::vector<HWND> UpdateWindows()
{
    std::vector<HWND> found;
    EnumWindows(&CollectUpdateWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

inline bool AnyUpdateWindowVisible()
{
    for (HWND window : UpdateWindows())
        if (IsWindowVisible(window)) return true;
    return false;
}

// Connections to the test group's database other than `sql`'s own, once the server has
// noticed the sessions that ended (it takes a moment after the client closed them).
inline int SettledConnections(Sql& sql)
{
    int count = testsupport::ConnectionsToDatabase(sql);
    for (int i = 0; i < 100 && count != 0; ++i) {
        Sleep(20);
        count = testsupport::ConnectionsToDatabase(sql);
    }
    return count;
}

// Watches the update windows of the process from a thread of its own while it lives.
class VisibilityWatch {
public:
    VisibilityWatch()
        : thread_([this] {
              while (!stop_) {
                  const std::vector<HWND> windows = UpdateWindows();
                  if (!windows.empty()) existed_ = true;
                  for (HWND window : windows)
                      if (IsWindowVisible(window)) visible_ = true;
                  Sleep(1);
              }
          })
    {
    }
    ~VisibilityWatch() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool SeenExisting() const { return existed_; }
    bool SeenVisible() const { return visible_; }

private:
    std::atomic<bool> stop_{false}, existed_{false}, visible_{false};
    std::thread thread_;
};

// A CBT hook on the calling thread that notes when update windows and message boxes are
// created and destroyed there, and whether an update window was on screen when a box came.
// `onEvent` gets the window that is being created or destroyed.
class CallEvents {
public:
    enum Kind { WindowCreated, WindowDestroyed, BoxCreated, BoxDestroyed };
    struct Event {
        Kind kind;
        Clock::time_point at;
        bool updateWindowVisible;  // at BoxCreated: an update window of the process was visible
    };

    explicit CallEvents(std::function<void(Kind, HWND)> onEvent = nullptr) : onEvent_(std::move(onEvent))
    {
        active_ = this;
        hook_ = SetWindowsHookExA(WH_CBT, &Proc, nullptr, GetCurrentThreadId());
    }
    ~CallEvents()
    {
        UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    CallEvents(const CallEvents&) = delete;
    CallEvents& operator=(const CallEvents&) = delete;

    const std::vector<Event>& Events() const { return events_; }
    const Event* First(Kind kind) const
    {
        for (const Event& e : events_)
            if (e.kind == kind) return &e;
        return nullptr;
    }
    std::vector<Kind> Kinds() const
    {
        std::vector<Kind> kinds;
        for (const Event& e : events_) kinds.push_back(e.kind);
        return kinds;
    }

private:
    static bool IsBox(HWND window)
    {
        char name[16] = {};
        GetClassNameA(window, name, sizeof name);
        return std::string(name) == "#32770";
    }
    void Add(Kind kind, HWND window)
    {
        events_.push_back({kind, Clock::now(), kind == BoxCreated && AnyUpdateWindowVisible()});
        if (onEvent_) onEvent_(kind, window);
    }
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam)
    {
        CallEvents* self = active_;
        const HWND window = reinterpret_cast<HWND>(wParam);
        if (self && code == HCBT_CREATEWND) {
            const CREATESTRUCTA* cs = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
            if (IsBox(window))
                self->Add(BoxCreated, window);
            else if (cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && std::string(cs->lpszName) == "Update Database")
                self->Add(WindowCreated, window);
        } else if (self && code == HCBT_DESTROYWND) {
            if (IsBox(window))
                self->Add(BoxDestroyed, window);
            else if (IsUpdateWindow(window))
                self->Add(WindowDestroyed, window);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline CallEvents* active_ = nullptr;
    std::function<void(Kind, HWND)> onEvent_;
    std::vector<Event> events_;
    HHOOK hook_ = nullptr;
};

using testsupport::HostWindow;

// --- The fixture ---

// A fresh database per program; before each test the version table holds one row
// V1_0_0_0 and the table "ran" (in which scripts note themselves) is empty. A closer of
// message boxes runs through every test; `onBox` runs on its thread while a box is up.
// After each call through Check or Run no update window and no connection may be left.
class DllCallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::FreshDatabase(); }

    void SetUp() override
    {
        Dll();
        db = std::make_unique<Sql>();
        ResetTables();
        closer = std::make_unique<testsupport::MessageBoxCloser>([this](HWND box, const testsupport::SeenMessageBox& seen) {
            if (onBox) onBox(box, seen);
        });
    }

    void TearDown() override { closer.reset(); }

    // The version table with the one row `version`, never stamped; "ran" empty.
    void ResetTables(const std::string& version = "V1_0_0_0")
    {
        db->Exec("DROP VIEW IF EXISTS TBL_DB_VERSION");
        db->Exec("DROP TABLE IF EXISTS tbl_db_version_base");
        db->Exec("DROP TABLE IF EXISTS ran");
        db->Exec("CREATE TABLE ran (seq SERIAL, script VARCHAR(40))");
        testsupport::CreateVersionTable(*db, {version});
    }

    int Check(const std::string& directory, const char* type = "A", const Login& login = Login())
    {
        const int result = Dll().UpdateNeeded(directory.c_str(), login.node.c_str(), login.database.c_str(),
                                              login.user.c_str(), login.password.c_str(), login.driver.c_str(), type);
        ExpectNothingLeft();
        return result;
    }

    int Run(const std::string& directory, const char* newVersion, const char* type = "0", const Login& login = Login())
    {
        const int result =
            Dll().PerformUpdate(directory.c_str(), login.node.c_str(), login.database.c_str(), login.user.c_str(),
                                login.password.c_str(), login.driver.c_str(), type, newVersion);
        ExpectNothingLeft();
        return result;
    }

    // After a call: no update window of it and no server connection of it.
    void ExpectNothingLeft()
    {
        EXPECT_TRUE(UpdateWindows().empty()) << "an update window outlived its call";
        EXPECT_EQ(SettledConnections(*db), 0) << "a server connection outlived its call";
    }

    // The scripts' notes, in the order they were made.
    std::vector<std::string> Ran()
    {
        std::vector<std::string> notes;
        for (const testsupport::Row& row : db->Rows("SELECT script FROM ran ORDER BY seq")) notes.push_back(*row[0]);
        return notes;
    }

    std::optional<std::string> Version() { return db->Scalar("SELECT VERSION_NO FROM tbl_db_version_base"); }

    std::string ServerNow() { return *db->Scalar("SELECT localtimestamp::text"); }

    // The version table's single row holds `version`, stamped with the server's time
    // between `since` and now.
    bool StampedSince(const std::string& version, const std::string& since)
    {
        return db->Scalar("SELECT count(*) FROM tbl_db_version_base WHERE VERSION_NO = " +
                          testsupport::Quote(version) + " AND VERSION_DATE BETWEEN " + testsupport::Quote(since) +
                          "::timestamp AND localtimestamp") == std::optional<std::string>("1");
    }

    std::vector<testsupport::SeenMessageBox> Boxes() const { return closer->Seen(); }

    // A login role of the test's own, with `password` on the server and `given` in the login.
    Login RoleLogin(const std::string& role, const std::string& password, const std::string& given)
    {
        db->Exec("DROP ROLE IF EXISTS " + role);
        db->Exec("CREATE ROLE " + role + " LOGIN PASSWORD " + testsupport::Quote(password));
        Login login;
        login.user = role;
        login.password = given;
        return login;
    }

    std::unique_ptr<Sql> db;
    std::function<void(HWND, const testsupport::SeenMessageBox&)> onBox;
    std::unique_ptr<testsupport::MessageBoxCloser> closer;
};

}  // namespace dlltest
