/*
 * Checks how BuildCountStatement turns a SELECT into one that counts its rows, or gives no
 * statement at all. One table drives the single test, comparing the whole optional result, so an
 * unexpected statement fails just as a wrong one does.
 */
#include "odbc/CountStatement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

// An empty count means that no count statement can be made from the text.
struct CountCase {
    std::string_view select;
    std::optional<std::string> count;
    const char* why;
};

// Positions are found in a copy and applied to the original. In "SELECT A\r\nFROM T" the blank
// before FROM is the LF at index 9, so the result is "SELECT Count(*)" followed by the original
// from index 9 on, and the CR at index 8 is dropped with the column list.
const CountCase kCountCases[] = {
    {"SELECT ID, NAME FROM T_CLIENT", "SELECT Count(*) FROM T_CLIENT", "the copy's SELECT"},
    {"SELECT ID FROM T_CLIENT\r\n", "SELECT Count(*) FROM T_CLIENT\r\n", "a query's text ends with CR LF"},
    {"SELECT A, B FROM OLD_T ", "SELECT Count(*) FROM OLD_T ", "blanks stay"},
    {"select a from t where b = 1", "SELECT Count(*) from t where b = 1", "the text keeps its letter case"},
    {"SELECT A FROM T ORDER BY A", "SELECT Count(*) FROM T", "cut before ORDER"},
    {"SELECT A FROM T GROUP BY A", "SELECT Count(*) FROM T", "cut before GROUP"},
    {"SELECT A FROM T GROUP BY A ORDER BY A", "SELECT Count(*) FROM T", "the earlier of the two"},
    {"SELECT A FROM T\r\nORDER BY A", "SELECT Count(*) FROM T\r", "line ends read as blanks: the cut is at the LF"},
    {"SELECT A\r\nFROM T", "SELECT Count(*)\nFROM T", "found in the normalised copy, taken from the original"},
    {"SELECT MAX(A)FROM(T)", "SELECT Count(*))FROM(T)", "parentheses read as blanks; the driver judges the text"},
    {"SELECT A FROM T WHERE (B) ORDER(X)", "SELECT Count(*) FROM T WHERE (B)", "likewise around ORDER"},
    {"SELECT 1", std::nullopt, "no FROM"},
    {"SELECT A FROM", std::nullopt, "no blank behind FROM"},
    {"SELECT A\tFROM T", std::nullopt, "a tab is no blank"},
    {"SELECT DISTINCT A FROM T", std::nullopt, "DISTINCT"},
    {"select distinct(a) from t", std::nullopt, "DISTINCT before a parenthesis, any letter case"},
    {"SELECT A FROM T GROUP BY A HAVING COUNT(*) > 1", std::nullopt, "HAVING"},
    {"SELECT A FROM T UNION SELECT B FROM U", std::nullopt, "UNION"},
    {"SELECT A FROM T\nUNION\nSELECT B FROM U", std::nullopt, "UNION between line ends"},
};

}  // namespace

TEST(BuildCountStatement, Cases)
{
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(odbc::BuildCountStatement(c.select), c.count);
    }
}
