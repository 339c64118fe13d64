// The ini-file reader over the system's profile API, on files the test writes itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "vcl/IniFiles.h"

namespace {

// A folder of its own under the temporary folder, with full paths (the profile API looks
// in the Windows folder for a relative one).
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        // GetTempPathA returns a path ending in a backslash, so the name follows directly. The
        // process id keeps test programs running at the same time apart. A folder that already
        // exists is used as it is, since the result of CreateDirectoryA is not looked at.
        folder_ = std::string(temp) + "vcl_inifiles_test_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override
    {
        // The files go first because RemoveDirectoryA removes an empty folder only. A path written
        // twice is listed twice; the second delete finds nothing and its failure is ignored.
        for (const std::string& file : written_) DeleteFileA(file.c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = folder_ + "\\" + name;
        // Binary mode keeps each \r\n as written. The temporary stream is closed at the end of the
        // statement, so the content is in the file before a reader opens it, and an existing file
        // is replaced.
        std::ofstream(path, std::ios::binary) << content;
        written_.push_back(path);
        return path;
    }
    std::string Path(const std::string& name) const { return folder_ + "\\" + name; }

    std::string folder_;
    std::vector<std::string> written_;
};

// File2 stands before File1, so a lookup has to go by key and not by position, and File3 has no
// version key. [Counts] holds values for the number reading: good ones first and then, from
// "letters" on, ones that are no 32-bit number.
const char kManifest[] =
    "[Files_DBType0]\r\n"
    "FileCount=3\r\n"
    "File2=update_0002.sql\r\n"
    "File2_Version=V1_0_0_2\r\n"
    "File1=update_0001.sql\r\n"
    "File1_Version=V1_0_0_1\r\n"
    "File3=\xE4nderung_\xDF.sql\r\n"
    "\r\n"
    "[Files_DBType1]\r\n"
    "FileCount=1\r\n"
    "File1=update_t1_0001.sql\r\n"
    "\r\n"
    "[Counts]\r\n"
    "plain=3\r\n"
    "blanks=   +3   \r\n"
    "hex0x=0x10\r\n"
    "hex0X=0X10\r\n"
    "dollar=$10\r\n"
    "x=x10\r\n"
    "allOnes=$FFFFFFFF\r\n"
    "negative=-5\r\n"
    "minusHex=-$10\r\n"
    "max=2147483647\r\n"
    "letters=3abc\r\n"
    "outOfRange=2147483648\r\n"
    "point=1.0\r\n"
    "twoSigns=+-3\r\n"
    "noDigits=0x\r\n"
    "empty=\r\n";

}  // namespace

TEST_F(IniFileTest, ReadStringGivesTheValueOrTheDefault)
{
    const vcl::TIniFile ini(Write("UpdateFiles.ini", kManifest));
    EXPECT_EQ(ini.ReadString("Files_DBType0", "File1", ""), "update_0001.sql");
    EXPECT_EQ(ini.ReadString("Files_DBType0", "File2_Version", ""), "V1_0_0_2");
    EXPECT_EQ(ini.ReadString("Files_DBType1", "File1", ""), "update_t1_0001.sql");
    EXPECT_EQ(ini.ReadString("Files_DBType0", "File3", ""), "\xE4nderung_\xDF.sql");  // 8-bit text unchanged
    EXPECT_EQ(ini.ReadString("Files_DBType0", "File3_Version", ""), "");
    EXPECT_EQ(ini.ReadString("Files_DBType0", "File3_Version", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Files_DBType2", "FileCount", "none"), "none");
    EXPECT_EQ(ini.ReadString("Counts", "empty", "dflt"), "");  // present but empty: no default
}

TEST_F(IniFileTest, ReadIntegerFollowsTheNumberGrammarAndFallsBackOnBadValues)
{
    const vcl::TIniFile ini(Write("UpdateFiles.ini", kManifest));
    const struct {
        const char* key;
        std::int32_t expected;
    } cases[] = {
        {"plain", 3},       {"blanks", 3},    {"hex0x", 16},     {"hex0X", 16},      {"dollar", 16},
        {"x", 16},          {"allOnes", -1},  {"negative", -5},  {"minusHex", -16},  {"max", 2147483647},
        {"letters", 77},    {"outOfRange", 77}, {"point", 77},   {"twoSigns", 77},   {"noDigits", 77},
        {"empty", 77},      {"missing", 77},
    };
    // 77 is no value in the file, so it can come only from the default. Hexadecimal values may
    // fill all 32 bits, so $FFFFFFFF gives -1, while decimal 2147483648 is one above the maximum
    // and falls back. A number followed by other text, as in 3abc, is rejected whole.
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadInteger("Counts", c.key, 77), c.expected) << c.key;
    }
    EXPECT_EQ(ini.ReadInteger("Files_DBType0", "FileCount", 0), 3);
    EXPECT_EQ(ini.ReadInteger("Files_DBType9", "FileCount", 0), 0);
}

TEST_F(IniFileTest, ValueLongerThan2047CharactersIsCut)
{
    const std::string exact(2047, 'e');
    // 3,000 characters that change from a to b just behind the limit: a result of a's alone shows
    // that the beginning is kept and the cut comes after 2,047.
    const std::string longer = std::string(2047, 'a') + std::string(953, 'b');
    const vcl::TIniFile ini(Write("long.ini", "[S]\r\nexact=" + exact + "\r\nlonger=" + longer + "\r\n"));
    EXPECT_EQ(ini.ReadString("S", "exact", ""), exact);
    EXPECT_EQ(ini.ReadString("S", "longer", ""), std::string(2047, 'a'));
}

// The value keeps no room of the 2,048-character buffer it was read into: a string of up to
// 15 characters holds no heap memory, a longer one just what it holds.
TEST_F(IniFileTest, ReadStringHoldsOnlyWhatWasRead)
{
    const std::string longValue(100, 'l');
    const vcl::TIniFile ini(
        Write("sizes.ini", "[S]\r\nshort=update_0001.sql\r\nlong=" + longValue + "\r\ncut=" + std::string(3000, 'c') + "\r\n"));
    const std::size_t inPlace = std::string().capacity();
    for (const char* key : {"short", "long", "cut", "missing"}) {
        SCOPED_TRACE(key);
        const std::string value = ini.ReadString("S", key, "");
        // A short value may report the in-place capacity, a longer one no more than its own size:
        // 100 for "long", 2,047 for "cut".
        EXPECT_LE(value.capacity(), std::max(value.size(), inPlace));
    }
}

TEST_F(IniFileTest, MissingFileGivesTheDefaultsAndIsNotCreated)
{
    const std::string path = Path("absent.ini");
    {
        // The inner block ends the reader's life before the file is looked for.
        const vcl::TIniFile ini(path);
        EXPECT_EQ(ini.FileName(), path);
        EXPECT_EQ(ini.ReadString("Files_DBType0", "File1", "dflt"), "dflt");
        EXPECT_EQ(ini.ReadInteger("Files_DBType0", "FileCount", 5), 5);
    }
    // Releasing the reader only flushes; it writes nothing.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::string missingFolder = Path("no such folder") + "\\UpdateFiles.ini";
    const vcl::TIniFile ini(missingFolder);
    EXPECT_EQ(ini.ReadInteger("Files_DBType0", "FileCount", 0), 0);
}

TEST_F(IniFileTest, ReleaseLeavesTheFileUnchangedAndALaterReaderSeesNewContent)
{
    const std::string path = Write("UpdateFiles.ini", kManifest);
    {
        const vcl::TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("Files_DBType0", "FileCount", 0), 3);
    }
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file byte for byte, so even a changed line end would show.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, kManifest);

    // Written past the profile API: content still held from the first reader would give 3 below
    // instead of 9.
    Write("UpdateFiles.ini", "[Files_DBType0]\r\nFileCount=9\r\n");
    const vcl::TIniFile again(path);
    EXPECT_EQ(again.ReadInteger("Files_DBType0", "FileCount", 0), 9);
}

TEST_F(IniFileTest, PathLongerThanMaxPathIsRead)
{
    // The update directory as given, over 260 characters, normalising to the short one.
    Write("UpdateFiles.ini", kManifest);
    std::string directory = folder_ + "\\";
    while (directory.size() < 300) directory += ".\\";
    const vcl::TIniFile ini(directory + "UpdateFiles.ini");
    EXPECT_EQ(ini.ReadInteger("Files_DBType0", "FileCount", 0), 3);
}
