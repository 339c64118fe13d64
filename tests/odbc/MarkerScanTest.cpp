/*
 * Checks the scan that replaces each :name marker outside a literal by a question mark and lists
 * the names in text order. One table pairs texts with the expected driver text and names, and a
 * second test feeds texts in which some colon outside a literal starts no name, which must raise
 * an error with a fixed message. Both work on plain strings, without a connection.
 */
#include "odbc/MarkerScan.h"

#include "odbc/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct ScanCase {
    std::string_view text;
    std::string_view driverText;
    std::vector<std::string> markers;
    const char* why;
};

// In 'a'':b' :c the doubled quote leaves the literal open, so :b is copied and only :c becomes a
// question mark.
const ScanCase kScanCases[] = {
    {"", "", {}, "an empty text"},
    {" UPDATE T SET A = 1\r\n", " UPDATE T SET A = 1\r\n", {}, "no colon"},
    {"INSERT INTO T(A, B) VALUES (:ID, :NAME)", "INSERT INTO T(A, B) VALUES (?, ?)", {"ID", "NAME"},
     "markers in text order"},
    {":a", "?", {"a"}, "a marker at the start"},
    {"x:1", "x?", {"1"}, "digits make a name"},
    {":A_@9z,", "?,", {"A_@9z"}, "every name character"},
    {":a:b", "??", {"a", "b"}, "the scan goes on right behind the name"},
    {":a :A", "? ?", {"a", "A"}, "a name twice, in another letter case"},
    {"SET NEW.X = :NEW.ID", "SET NEW.X = ?.ID", {"NEW"}, "a full stop ends the name"},
    {":a-b", "?-b", {"a"}, "so does a minus"},
    {"'a:b'", "'a:b'", {}, "a colon inside a literal"},
    {"'it''s :x'", "'it''s :x'", {}, "a doubled quote keeps the literal open"},
    {"'' :x", "'' ?", {"x"}, "a doubled quote outside keeps the scan outside"},
    {"'a'':b' :c", "'a'':b' ?", {"c"}, "after the literal closes, markers count again"},
    {"''':x'", "''':x'", {}, "doubled quote, then a quote that opens a literal"},
    {"'open :x", "'open :x", {}, "an unclosed literal runs to the end"},
    {"\":x\"", "\"?\"", {"x"}, "double quotes mean nothing"},
    {"-- :x\r\n", "-- ?\r\n", {"x"}, "comments mean nothing"},
    {"\xE4':x'\xFC", "\xE4':x'\xFC", {}, "bytes above 127 are copied"},
};

}  // namespace

TEST(ScanMarkers, Cases)
{
    for (const ScanCase& c : kScanCases) {
        SCOPED_TRACE(c.why);
        const odbc::ScannedStatement scanned = odbc::ScanMarkers(c.text);
        EXPECT_EQ(scanned.driverText, c.driverText);
        EXPECT_EQ(scanned.markers, c.markers);
    }
}

TEST(ScanMarkers, ColonWithoutNameFails)
{
    // A valid marker earlier in the text does not help: in :a: the name a is read, then the last
    // colon fails. A byte above 127 may be copied as text but cannot start a name.
    for (std::string_view text : {":", "SELECT a:", "a: b", "x := 1", "a::int", "a:\r\n", "-- :\r\n",
                                  "\":\"", ":\xE4", "'a' :'b'", ":a:"}) {
        try {
            odbc::ScanMarkers(text);
            // This failure is not fatal, so the remaining texts are still tried.
            ADD_FAILURE() << "no failure for '" << text << "'";
        } catch (const odbc::EODBCExpress& e) {
            EXPECT_EQ(e.Message(), "Invalid parameter token in SQL statement.") << text;
        }
    }
}
