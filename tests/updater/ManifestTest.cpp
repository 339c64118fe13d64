// Reading the manifest through the real profile API, and the records' end with the window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "tests/updater/WindowTestSupport.h"

using namespace testsupport;

// --- Which of a few chosen objects are freed, and in which order ---
// The records are made inside ReadUpdateFiles, so the test cannot hand in records of its
// own; instead it notes their addresses and watches the global operator delete.
namespace {

struct FreeWatch {
    static constexpr int kMax = 8;
    const void* watched[kMax] = {};
    int watchedCount = 0;
    int freed[kMax] = {};
    int freedCount = 0;
};
FreeWatch watch;

// Bytes asked of operator new since the program started.
std::size_t bytesAllocated = 0;

void NoteFree(const void* p) noexcept
{
    for (int i = 0; i < watch.watchedCount; ++i)
        if (watch.watched[i] == p && watch.freedCount < FreeWatch::kMax) watch.freed[watch.freedCount++] = i;
}

}  // namespace

// None of the three inlined: GCC takes a free() of what an out-of-line operator new gave, or
// the other way round, for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    bytesAllocated += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    NoteFree(p);
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    NoteFree(p);
    std::free(p);
}

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;  // file name, version

// Three entries of section 0, as most cases use them.
const char kThreeEntries[] =
    "File1=a.sql\r\nFile1_Version=V1_0_0_1\r\n"
    "File2=b.sql\r\nFile2_Version=V1_0_0_2\r\n"
    "File3=c.sql\r\nFile3_Version=V1_0_0_3\r\n";

// The three entries above, then empty records up to `count`.
Records ThreeThenEmpty(int count)
{
    const Records three = {{"a.sql", "V1_0_0_1"}, {"b.sql", "V1_0_0_2"}, {"c.sql", "V1_0_0_3"}};
    Records records;
    for (int i = 0; i < count; ++i) records.push_back(i < 3 ? three[i] : Records::value_type());
    return records;
}

Records ListOf(const updater::TUpdateFileList& list)
{
    Records records;
    for (int i = 0; i < list.Count(); ++i) records.emplace_back(list.Items(i).FileName, list.Items(i).Version);
    return records;
}

}  // namespace

class ManifestTest : public ::testing::Test {
protected:
    // A window of `type` whose update directory is a fresh folder holding `manifest` (no
    // manifest when it is null).
    std::unique_ptr<updater::TFrmMain> WindowOn(const char* manifest, std::int32_t type = 0)
    {
        auto form = MakeWindow(type);
        form->FDirectory = ScratchFolder("manifest" + std::to_string(folders_++));
        if (manifest) WriteFile(form->FDirectory + "UpdateFiles.ini", manifest);
        return form;
    }

    Records Read(const std::string& manifest, std::int32_t type = 0)
    {
        auto form = WindowOn(manifest.c_str(), type);
        form->ReadUpdateFiles();
        Records records = ListOf(*form->FUpdateFiles);
        ReleaseAndDispatch(std::move(form));
        return records;
    }

private:
    int folders_ = 0;
};

TEST_F(ManifestTest, ExampleGivesTheRecordsOfEachType)
{
    const std::string example =
        "[Files_DBType0]\r\nFileCount=3\r\n"
        "File1=update_0001.sql\r\nFile1_Version=V1_0_0_1\r\n"
        "File2=update_0002.sql\r\nFile2_Version=V1_0_0_2\r\n"
        "File3=update_0003.sql\r\nFile3_Version=V1_0_0_3\r\n"
        "\r\n"
        "[Files_DBType1]\r\nFileCount=1\r\n"
        "File1=update_t1_0001.sql\r\nFile1_Version=V1_0_0_1\r\n";
    EXPECT_EQ(Read(example, 0),
              (Records{{"update_0001.sql", "V1_0_0_1"}, {"update_0002.sql", "V1_0_0_2"}, {"update_0003.sql", "V1_0_0_3"}}));
    EXPECT_EQ(Read(example, 1), (Records{{"update_t1_0001.sql", "V1_0_0_1"}}));
}

TEST_F(ManifestTest, CountValues)
{
    struct Case {
        const char* countLine;  // the whole FileCount line, or nothing
        int records;            // the three entries first, then empty ones
    } cases[] = {
        {"FileCount=3", 3},
        {"FileCount=+3", 3},
        {"FileCount= 3 ", 3},  // the profile API drops the blanks around a value
        {"FileCount=0x10", 16},
        {"FileCount=0X10", 16},
        {"FileCount=$10", 16},
        {"FileCount=x10", 16},
        {"FileCount=2", 2},     // keys above the count are never read
        {"FileCount=$FFFFFFFF", 0},  // -1
        {"FileCount=3abc", 0},
        {"FileCount=2147483648", 0},
        {"FileCount=-3", 0},
        {"FileCount=0", 0},
        {"FileCount=", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countLine);
        EXPECT_EQ(Read(std::string("[Files_DBType0]\r\n") + c.countLine + "\r\n" + kThreeEntries), ThreeThenEmpty(c.records));
    }
}

TEST_F(ManifestTest, NumbersNotLinesGiveTheOrderAndEveryNumberGetsARecord)
{
    struct Case {
        const char* name;
        std::string manifest;
        Records expected;
    } cases[] = {
        {"entries written out of order",
         "[Files_DBType0]\r\nFile2_Version=V2\r\nFile2=two.sql\r\nFileCount=3\r\nFile3=three.sql\r\n"
         "File1=one.sql\r\nFile3_Version=V3\r\nFile1_Version=V1\r\n",
         {{"one.sql", "V1"}, {"two.sql", "V2"}, {"three.sql", "V3"}}},
        {"count beyond the entries; a number without a version, one without a file name",
         "[Files_DBType0]\r\nFileCount=5\r\nFile1=one.sql\r\nFile2_Version=V2\r\nFile3=three.sql\r\nFile3_Version=V3\r\n",
         {{"one.sql", ""}, {"", "V2"}, {"three.sql", "V3"}, {"", ""}, {"", ""}}},
        {"File0, File01 and File3 above the count are not read",
         "[Files_DBType0]\r\nFileCount=2\r\nFile0=zero.sql\r\nFile0_Version=V0\r\nFile01=lead.sql\r\n"
         "File01_Version=V01\r\nFile2=two.sql\r\nFile2_Version=V2\r\nFile3=three.sql\r\nFile3_Version=V3\r\n",
         {{"", ""}, {"two.sql", "V2"}}},
        {"two-digit numbers: File10 and File11 after File9, not File0 or File010",
         "[Files_DBType0]\r\nFileCount=11\r\nFile1=one.sql\r\nFile1_Version=V1\r\nFile9=nine.sql\r\n"
         "File9_Version=V9\r\nFile0=zero.sql\r\nFile0_Version=V0\r\nFile010=lead.sql\r\nFile010_Version=V010\r\n"
         "File10=ten.sql\r\nFile10_Version=V10\r\nFile11=eleven.sql\r\nFile11_Version=V11\r\n",
         {{"one.sql", "V1"}, {}, {}, {}, {}, {}, {}, {}, {"nine.sql", "V9"}, {"ten.sql", "V10"}, {"eleven.sql", "V11"}}},
        {"the other type's section and other content are not read",
         "[Other]\r\nFileCount=9\r\nFile1=other.sql\r\n[Files_DBType1]\r\nFileCount=2\r\nFile1=t1.sql\r\n"
         "File1_Version=V1\r\nFile2=t1b.sql\r\n[Files_DBType0]\r\nFileCount=1\r\nFile1=t0.sql\r\nFile1_Version=V0\r\n",
         {{"t0.sql", "V0"}}},
        {"no section of the type", "[Files_DBType1]\r\nFileCount=2\r\nFile1=t1.sql\r\n", {}},
        {"8-bit letters come through unchanged",
         "[Files_DBType0]\r\nFileCount=1\r\nFile1=\xC4" "nderung_\xE4\xF6\xFC\xDF.sql\r\nFile1_Version=V1_0_0_1\r\n",
         {{"\xC4" "nderung_\xE4\xF6\xFC\xDF.sql", "V1_0_0_1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.manifest), c.expected);
    }
}

TEST_F(ManifestTest, ValuesAreCutTo2047Characters)
{
    for (std::size_t length : {2046u, 2047u, 2048u, 3000u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const std::string version = "V" + std::string(length - 1, '1');
        const Records records = Read("[Files_DBType0]\r\nFileCount=1\r\nFile1=" + name + "\r\nFile1_Version=" + version + "\r\n");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].first, name.substr(0, 2047));
        EXPECT_EQ(records[0].second, version.substr(0, 2047));
    }
}

TEST_F(ManifestTest, MissingDirectoryOrManifestGivesAnEmptyList)
{
    for (bool missingDirectory : {false, true}) {
        SCOPED_TRACE(missingDirectory ? "missing directory" : "missing manifest");
        auto form = WindowOn(nullptr);
        if (missingDirectory) form->FDirectory += "absent\\";
        EXPECT_NO_THROW(form->ReadUpdateFiles());
        EXPECT_EQ(form->FUpdateFiles->Count(), 0);
        ReleaseAndDispatch(std::move(form));
    }
}

// The list is sized for the count before the first record: a count beyond what memory can
// hold fails at once instead of after millions of profile reads.
TEST_F(ManifestTest, HugeCountRunsOutOfMemory)
{
    for (const char* count : {"2147483647", "1000000000"}) {
        SCOPED_TRACE(count);
        auto form = WindowOn((std::string("[Files_DBType0]\r\nFileCount=") + count + "\r\n" + kThreeEntries).c_str());
        try {
            form->ReadUpdateFiles();
            ADD_FAILURE() << "no failure";
        } catch (const vcl::EOutOfMemory& failure) {
            EXPECT_EQ(failure.Message(), "Zu wenig Arbeitsspeicher");
        }
        EXPECT_EQ(form->FUpdateFiles->Count(), 0);
        ReleaseAndDispatch(std::move(form));
    }
}

// A record holds its two strings as read, not a 2 KB reading buffer for each, so that a
// count of a few hundred thousand still fits a 32-bit host. Counted as the bytes asked of
// operator new while the manifest is read.
TEST_F(ManifestTest, ARecordHoldsOnlyWhatWasRead)
{
    constexpr int kCount = 500;
    std::string manifest = "[Files_DBType0]\r\nFileCount=" + std::to_string(kCount) + "\r\n";
    for (int n = 1; n <= kCount / 2; ++n) {  // the rest are empty records
        const std::string key = "File" + std::to_string(n);
        manifest += key + "=update_script_" + std::to_string(n) + ".sql\r\n" + key + "_Version=V1_0_0_" +
                    std::to_string(n) + "\r\n";
    }
    auto form = WindowOn(manifest.c_str());
    const std::size_t before = bytesAllocated;
    form->ReadUpdateFiles();
    const std::size_t perRecord = (bytesAllocated - before) / kCount;
    ASSERT_EQ(form->FUpdateFiles->Count(), kCount);
    EXPECT_EQ(form->FUpdateFiles->Items(kCount / 2 - 1).FileName, "update_script_250.sql");
    // The record, its list entry, a file name of some 20 characters and the keys made for
    // reading; with the reader's buffer kept it was over 4 KB.
    EXPECT_LT(perRecord, 200u) << "bytes per record";
    ReleaseAndDispatch(std::move(form));
}

// The records that ReadUpdateFiles made are freed from the first to the last, then the
// list, then the window object, and only when the release request is dispatched.
TEST_F(ManifestTest, DestroyingTheWindowFreesEachRecordThenTheList)
{
    for (const char* manifest : {"[Files_DBType0]\r\nFileCount=3\r\nFile1=a.sql\r\n", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(manifest ? "three records" : "no manifest");
        auto form = WindowOn(manifest);
        form->ReadUpdateFiles();
        const int records = form->FUpdateFiles->Count();
        ASSERT_EQ(records, manifest ? 3 : 0);

        watch = FreeWatch{};
        for (int i = 0; i < records; ++i) watch.watched[watch.watchedCount++] = &form->FUpdateFiles->Items(i);
        watch.watched[watch.watchedCount++] = form->FUpdateFiles.get();
        watch.watched[watch.watchedCount++] = form.get();

        vcl::TForm::Release(std::move(form));
        EXPECT_EQ(watch.freedCount, 0) << "freed inside the release call";
        updater::Delay(50);
        const std::vector<int> order(watch.freed, watch.freed + watch.freedCount);
        watch.watchedCount = 0;

        std::vector<int> expected;
        for (int i = 0; i < records + 2; ++i) expected.push_back(i);  // records, list, window
        EXPECT_EQ(order, expected);
    }
}
