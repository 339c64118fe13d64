#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <optional>

TEST(Trim, RemovesCodesUpTo32AtBothEndsOnly)
{
    EXPECT_EQ(vcl::Trim(std::string_view("\x01\t \r\nA B\x1f \x20", 11)), "A B");
    EXPECT_EQ(vcl::Trim("  "), "");
    EXPECT_EQ(vcl::Trim("\xA0x\xA0"), "\xA0x\xA0");  // above 127 stays
}

TEST(UpperCase, FoldsAsciiLettersOnly)
{
    EXPECT_EQ(vcl::UpperCase("abz-\xE4\xFC{"), "ABZ-\xE4\xFC{");
}

namespace {

struct NumberCase {
    std::string_view piece;
    std::optional<std::int32_t> value;  // empty: the piece breaks the grammar
};

using namespace std::string_view_literals;

const NumberCase kNumberCases[] = {
    {"7", 7},
    {"007", 7},
    {"+7", 7},
    {"  7", 7},                      // leading blanks are skipped
    {"-7", -7},
    {"0", 0},
    {"-0", 0},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"0000000000002147483647", 2147483647},  // leading zeros do not count against the range
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$1F", 31},
    {"$1f", 31},
    {"x1F", 31},
    {"X1f", 31},
    {"0x1F", 31},
    {"0X1f", 31},
    {"-x10", -16},
    {"+$10", 16},
    {"  -0x10", -16},
    {"$FFFFFFFF", -1},
    {"$7FFFFFFF", 2147483647},
    {"$80000000", -2147483647 - 1},
    {"-$FFFFFFFF", 1},               // negation in two's complement
    {"-$80000000", -2147483647 - 1},
    {"$000000001", 1},               // nine digits, one significant
    {"$0000000000", 0},
    {"$100000000", std::nullopt},    // nine significant digits
    {"7 ", std::nullopt},            // nothing may follow
    {"\t7", std::nullopt},           // only the space is skipped
    {"- 7", std::nullopt},
    {"--7", std::nullopt},
    {"+-7", std::nullopt},
    {"1.0", std::nullopt},
    {"1,0", std::nullopt},
    {"1e3", std::nullopt},
    {"1F", std::nullopt},            // hexadecimal digits need a marker
    {"00x10", std::nullopt},         // a marker only directly after the sign
    {"$-1", std::nullopt},
    {"$ 1", std::nullopt},
    {"$1G", std::nullopt},
    {"7\0"sv, std::nullopt},         // a zero byte is a character like any other
    {"\xB2", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"X", std::nullopt},
    {"0x", std::nullopt},
    {"-$", std::nullopt},
};

}  // namespace

TEST(StrToInt, NumberGrammar)
{
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE(testing::Message() << "piece '" << c.piece << "'");
        EXPECT_EQ(vcl::TryStrToInt(c.piece), c.value);
        EXPECT_EQ(vcl::StrToIntDef(c.piece, 4711), c.value.value_or(4711));
        if (c.value)
            EXPECT_EQ(vcl::StrToInt(c.piece), *c.value);
        else
            EXPECT_THROW(vcl::StrToInt(c.piece), vcl::EConvertError);
    }
}

TEST(StrToInt, FailureNamesThePieceExactlyAsGiven)
{
    for (std::string_view piece : {"  7 "sv, ""sv, "1.2"sv, "4_5"sv, "\xE4"sv}) {
        try {
            vcl::StrToInt(piece);
            ADD_FAILURE() << "no failure for '" << piece << "'";
        } catch (const vcl::EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(piece) + "' ist kein g\xFC" "ltiger Integerwert");
        }
    }
}
