#include "updater/UpdateFiles.h"

#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using updater::TUpdateFile;
using updater::TUpdateFileList;

constexpr std::int32_t kUntouched = -12345;  // held before the call; no case writes it

struct VersionCase {
    const char* version;
    // Each position as written, or empty when the conversion leaves it as it was.
    std::array<std::optional<std::int32_t>, 4> positions;
    const char* failsOn;  // the piece in the message, or nullptr when converted
};

constexpr std::nullopt_t kNotWritten = std::nullopt;

const VersionCase kVersionCases[] = {
    {"V1_2_3_4", {1, 2, 3, 4}, nullptr},
    {"R10_0_25_3", {10, 0, 25, 3}, nullptr},
    {"V01_002_0_4", {1, 2, 0, 4}, nullptr},
    {"V0x1F_X1f_$1f_x1F", {31, 31, 31, 31}, nullptr},
    {"V-1_0_0_$FFFFFFFF", {-1, 0, 0, -1}, nullptr},
    {"V1_ 2_3_4", {1, 2, 3, 4}, nullptr},
    {"12_3_4_5", {2, 3, 4, 5}, nullptr},  // the leading 1 is dropped unread
    {"_1_2_3_4", {1, 2, 3, 4}, nullptr},
    {"\xE4" "1_2_3_4", {1, 2, 3, 4}, nullptr},
    {"V1_2_3", {1, 2, kNotWritten, 3}, nullptr},
    {"V1_2", {1, kNotWritten, kNotWritten, 2}, nullptr},
    {"V7", {kNotWritten, kNotWritten, kNotWritten, 7}, nullptr},
    {"1_2_3_4", {kNotWritten, kNotWritten, kNotWritten, kNotWritten}, ""},  // "_2_3_4" starts empty
    {"", {kNotWritten, kNotWritten, kNotWritten, kNotWritten}, ""},
    {"V", {kNotWritten, kNotWritten, kNotWritten, kNotWritten}, ""},
    {"V1__3_4", {1, kNotWritten, kNotWritten, kNotWritten}, ""},
    {"V1_2_3_", {1, 2, 3, kNotWritten}, ""},
    {"V1_2_3_4_5", {1, 2, 3, kNotWritten}, "4_5"},
    {"V1_2_3_4 ", {1, 2, 3, kNotWritten}, "4 "},
    {"V2147483648_0_0_0", {kNotWritten, kNotWritten, kNotWritten, kNotWritten}, "2147483648"},
    {"V1.2_0_0_0", {kNotWritten, kNotWritten, kNotWritten, kNotWritten}, "1.2"},
    {"V1_2_x_4", {1, 2, kNotWritten, kNotWritten}, "x"},
};

std::string ConversionMessage(const std::string& piece)
{
    return "'" + piece + "' ist kein g\xFC" "ltiger Integerwert";
}

TUpdateFileList ListOf(std::initializer_list<const char*> versions)
{
    TUpdateFileList list;
    int n = 0;
    for (const char* version : versions)
        list.Add(std::make_unique<TUpdateFile>("update_" + std::to_string(++n) + ".sql", version));
    return list;
}

}  // namespace

TEST(ParseVersion, WritesOnlyThePositionsTheCountOfNumbersNames)
{
    for (const VersionCase& c : kVersionCases) {
        SCOPED_TRACE(testing::Message() << "version '" << c.version << "'");
        std::array<std::int32_t, 4> p;
        p.fill(kUntouched);
        std::optional<std::string> failure;
        try {
            TUpdateFileList::ParseVersion(c.version, p[0], p[1], p[2], p[3]);
        } catch (const vcl::EConvertError& e) {
            failure = e.Message();
        }
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(p[i], c.positions[i].value_or(kUntouched)) << "position " << i + 1;
        if (c.failsOn)
            EXPECT_EQ(failure, ConversionMessage(c.failsOn));
        else
            EXPECT_EQ(failure, std::nullopt);
    }
}

namespace {

struct SearchCase {
    const char* database;
    std::vector<const char*> records;
    int result;             // when it does not fail
    const char* failsOn;    // the piece in the message, or nullptr
};

const SearchCase kSearchCases[] = {
    // Record 0 equal, record 1 greater in position 2, record 2 never converted.
    {"V2_1_0_7", {"V2_1_0_7", "V1_9_0_0", "Vbad"}, 1, nullptr},
    {"V2_1_0_7", {"V2_1_0_7", "V2_1_0_6"}, -1, nullptr},
    // Not a lexicographic order: each of the two counts as newer than the other.
    {"V1_9_0_0", {"V2_1_0_7"}, 0, nullptr},
    {"V2_1_0_7", {"V1_9_0_0"}, 0, nullptr},
    {"V1_9_0_0", {"V1_10_0_0"}, 0, nullptr},  // numbers, not text
    {"V1_10_0_0", {"V1_9_0_0"}, -1, nullptr},
    {"V1_0_0_0", {"V0_0_0_1"}, 0, nullptr},   // position 4 decides
    {"V1_0_0_0", {"V1_0_0_$FFFFFFFF"}, -1, nullptr},
    {"V1_0_0_0", {"V-2147483648_0_0_0", "V1_0_0_$7FFFFFFF"}, 1, nullptr},
    {"V1_0_0_0", {}, -1, nullptr},
    {"", {}, 0, ""},  // the database's version is converted before the list is looked at
    {"V1_0_0_0", {"V1_0_0_0", "V1_0_a_1", "V9_9_9_9"}, 0, "a"},
    {"V1_0_0_0", {"V2_0_0_0_1"}, 0, "0_1"},  // position 1 already held 2
    {"V1_0_0_0", {""}, 0, ""},                // a record whose version key was missing
    // Unwritten positions count as 0: position 2 of "V0_1_0" against a one-number database.
    {"V5", {"V0_0_0_5", "V0_1_0"}, 1, nullptr},
    {"V5", {"V0_0_0_4", "V0_0_0_5"}, -1, nullptr},
};

}  // namespace

TEST(IndexOfFirstNewer, Searches)
{
    for (const SearchCase& c : kSearchCases) {
        SCOPED_TRACE(testing::Message() << "database '" << c.database << "', "
                                        << c.records.size() << " records");
        TUpdateFileList list;
        for (const char* version : c.records) list.Add(std::make_unique<TUpdateFile>("f.sql", version));
        if (c.failsOn) {
            try {
                list.IndexOfFirstNewer(c.database);
                ADD_FAILURE() << "no failure";
            } catch (const vcl::EConvertError& e) {
                EXPECT_EQ(e.Message(), ConversionMessage(c.failsOn));
            }
        } else {
            EXPECT_EQ(list.IndexOfFirstNewer(c.database), c.result);
        }
        EXPECT_EQ(list.Count(), static_cast<int>(c.records.size()));  // the list stays as it was
    }
}

// Every conversion starts from zeros: an earlier record's numbers never fill a later
// record's unwritten positions. With carried-over values (-5 from record 0) record 1
// would not count as newer.
TEST(IndexOfFirstNewer, UnwrittenPositionsAreZeroForEveryConversion)
{
    EXPECT_EQ(ListOf({"V1_-5_-5_1", "V1_1"}).IndexOfFirstNewer("V1_-5_-5_1"), 1);
    // The same for the database's own version: its unwritten positions are 0 as well.
    EXPECT_EQ(ListOf({"V-1_-1_-1_3"}).IndexOfFirstNewer("V3"), -1);
    EXPECT_EQ(ListOf({"V0_1_-1_3"}).IndexOfFirstNewer("V3"), 0);

    // Repeated calls on one list keep nothing from the call before.
    const TUpdateFileList list = ListOf({"V0_0_0_2"});
    EXPECT_EQ(list.IndexOfFirstNewer("V1_9_9_1"), 0);
    EXPECT_EQ(list.IndexOfFirstNewer("V2"), -1);
    EXPECT_EQ(list.IndexOfFirstNewer("V1"), 0);
}

TEST(TUpdateFileList, KeepsRecordsInOrderAndFreesThem)
{
    TUpdateFileList list = ListOf({"V1_0_0_1", "V1_0_0_2"});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).FileName, "update_1.sql");
    EXPECT_EQ(list.Items(1).Version, "V1_0_0_2");
    list.FreeRecords();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfFirstNewer("V0_0_0_0"), -1);
}
