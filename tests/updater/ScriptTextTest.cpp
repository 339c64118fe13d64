/*
 * Checks how a script's bytes are cut into statements, and how the text of a statement then marks
 * it as a table-copy directive, a SELECT, or one holding "drop ". The cutting tests run once along
 * the plain path and once along the SSE2 path, and both must give the same statements. They all
 * cut through one fixture helper, which hands over a tightly sized copy of the text. The predicate
 * tests take hand-written statements, while the last test feeds cut statements to two predicates,
 * because the blanks put in by the cutting decide some of their answers.
 */
#include "updater/ScriptText.h"

#include "tests/updater/ExampleScript.h"
#include "updater/ScriptTextPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using Statements = std::vector<std::string>;

// One script and the exact statements expected from it. The bytes are a view with its own length,
// so a case may hold zero bytes, provided its literal carries the sv suffix; without that the view
// would end at the first zero.
struct CutCase {
    std::string_view bytes;
    Statements statements;
    const char* why;
};

const CutCase kCutCases[] = {
    {"", {}, "an empty file has no lines"},
    {"SELECT 1\r\nSELECT 2\r\n", {}, "no statement end: nothing runs"},
    {"//", {""}, "a last line without line end still ends its statement"},
    {"//\r\n//\r\n", {"", ""}, "two ends in a row give an empty statement"},
    {"A\r\n//\r\nDROP TABLE X\r\n--COPYTABLE#A=B\r\n", {" A"}, "text after the last end is dropped"},
    {"A\r\n//", {" A"}, "CR LF"},
    {"A\r//", {" A"}, "a lone CR"},
    {"A\n//", {" A"}, "a lone LF"},
    {"A\n\r//", {" A "}, "LF CR is two line ends with an empty line between"},
    {"A\r\rB\n\n//", {" A  B "}, "two CRs and two LFs in a row likewise"},
    {"A\r\n\r\n//", {" A "}, "an empty line adds one blank"},
    {"\n\n//", {"  "}, "a statement of blanks only"},
    {"A\r\n//\r\n\r\n\r\nB\r\n//", {" A", "   B"}, "empty lines between statements lead the next"},
    {" //\r\n//", {"  //"}, "an indented end marker is content"},
    {"\t//\r\n//", {" \t//"}, "so is one behind a tab"},
    {" /* x\r\n//", {"  /* x"}, "and an indented comment marker"},
    {"A\r\n//end of A\r\nB\r\n// end of B", {" A", " B"}, "text behind the end marker is ignored"},
    {"/* head\r\nA\r\n/* inside\r\nB\r\n//", {" A B"}, "comment lines are left out"},
    {"/* one\r\n   two */\r\nA\r\n//", {"    two */ A"}, "only the first line of a block comment is left out"},
    {"/*\r\n//", {""}, "a statement after comment lines only is empty"},
    {"A // B /* C\r\n//", {" A // B /* C"}, "markers inside a line are text"},
    {"UPDATE T SET S = '//x'\r\n//", {" UPDATE T SET S = '//x'"}, "also inside a literal"},
    {"-- note\r\nSELECT 1\r\n//", {" -- note SELECT 1"}, "an SQL line comment is content"},
    {"/\r\n/\n//", {" / /"}, "a line of one character is content"},
    {"/x\r\n*/\r\n//", {" /x */"}, "only the two first characters decide"},
    {"\xEF\xBB\xBF//\r\n//", {" \xEF\xBB\xBF//", }, "a byte-order mark is part of the first line"},
    {"A\r\n//\r\nB\0C\r\n//\r\n"sv, {" A"}, "a zero byte ends the text"},
    {"A\0\r\n//"sv, {}, "the statement end behind a zero byte is never read"},
    {"/\0/\0\r\0\n\0/\0/\0"sv, {}, "16-bit text ends at its first zero byte"},
    {"\r\n", {}, "one empty line, then the end of the text"},
    {"//\r\n\r\n", {""}, "a final line end adds no empty line"},
    {"A\r", {}, "a trailing CR alone"},
    {"\x80\xFF\r\n//", {" \x80\xFF"}, "bytes above 127 pass unchanged"},
    {"DROP x\r\n//\r\n--copytable#a=b\r\n//", {" DROP x", " --copytable#a=b"}, "letter case unchanged"},
};

// The cutting's tests run along each path. The text is cut from a buffer of exactly its
// size, as a loaded file is, so that a read past its end shows under the sanitizers.
class CutScript : public testing::TestWithParam<updater::CutPath> {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the SSE2 instance is reported as
        // skipped instead of failed.
        if (GetParam() == updater::CutPath::Sse2 && !updater::HasSse2Path()) GTEST_SKIP() << "no SSE2 here";
    }

    // Cuts along the path of the current instance. The views in the tables point into literals,
    // which have a zero behind their last byte; a read past the end would meet it and stop
    // unnoticed. The copy has no such byte.
    static Statements Cut(std::string_view bytes)
    {
        const std::unique_ptr<char[]> copy(new char[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        // The qualifier is needed: inside the fixture, plain CutScript names the class.
        Statements statements = updater::CutScript(std::string_view(copy.get(), bytes.size()), GetParam());
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. With no statement both numbers must be 0, so nothing may be reserved for text
        // that is going to be dropped.
        EXPECT_EQ(statements.capacity(), statements.size()) << "sized once from the count of statement ends";
        return statements;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, CutScript, testing::Values(updater::CutPath::Plain, updater::CutPath::Sse2),
                         [](const testing::TestParamInfo<updater::CutPath>& info) {
                             // Becomes the suffix of the test's name, so it must be unique and
                             // hold only letters, digits or underscores.
                             return info.param == updater::CutPath::Sse2 ? "Sse2" : "Plain";
                         });

}  // namespace

TEST_P(CutScript, CasesOfTheScriptFormat)
{
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Cut(c.bytes), c.statements);
        // Without a path argument the function chooses one itself; the result must not depend on
        // that choice.
        EXPECT_EQ(updater::CutScript(c.bytes), c.statements) << "along the path the processor allows";
    }
}

TEST_P(CutScript, ExampleScriptGivesItsThreeStatements)
{
    const Statements expected = {
        " CREATE TABLE T_CUSTOMER (   ID INTEGER NOT NULL,   NAME VARCHAR(40))",
        "  DROP TABLE T_CUSTOMER_OLD",
        " --COPYTABLE#T_CLIENT=T_CUSTOMER#ID=ID#NAME=NAME",
    };
    const Statements statements = Cut(testsupport::kExampleScript);
    EXPECT_EQ(statements, expected);
    // Stops here on a wrong count, as the lines below index the vector.
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_FALSE(updater::IsCopyTableDirective(statements[0]));
    EXPECT_FALSE(updater::IsCopyTableDirective(statements[1]));
    EXPECT_TRUE(updater::IsCopyTableDirective(statements[2]));
}

// A statement of many blocks is sized from its lines before it is filled, never grown (a
// grown one holds up to twice its size); the next statement starts from nothing.
TEST_P(CutScript, LongStatementsAndTheStatementAfterThem)
{
    const std::string longLine(200 * 1024, 'x');
    const std::string shorter(100 * 1024, 'y');
    // The comment line between the long ones must be left out of the size as well as the text: 1 +
    // 204800 + 1 + 102400 gives 307202 characters.
    const std::string script = longLine + "\n/* x\n" + shorter + "\n//\nB\n//\n";
    const Statements statements = Cut(script);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0], " " + longLine + " " + shorter);
    // Checked for the long statement only. A text as short as " B" usually lies in the string's
    // built-in buffer, whose capacity exceeds its size.
    EXPECT_EQ(statements[0].capacity(), statements[0].size());
    EXPECT_EQ(statements[1], " B");
}

namespace {

// Shared by the three predicate tests. The statements are given as written, so some lack the
// leading blank that cutting would add.
struct KeyCase {
    std::string_view statement;
    bool expected;
};

}  // namespace

TEST(IsCopyTableDirective, TrimmedUpperCasedKeywordFirst)
{
    const KeyCase cases[] = {
        {" --COPYTABLE#T_CLIENT=T_CUSTOMER", true},
        {" --copytable#a=b", true},
        {" --CopyTable x #a=b", true},
        {"\t\r\n  --COPYTABLE", true},        // blanks, tabs and empty lines before it
        {"\x01\x1F--COPYTABLE", true},        // every code up to 32 is trimmed
        {" --COPYTABLEX#a=b", true},          // only 11 characters are compared
        {"--COPYTABLE", true},
        {" --COPYTABL", false},
        {" --COPYTABL\x01", false},
        {" -- COPYTABLE", false},
        {" --\xC7OPYTABLE", false},
        {" SELECT 1 --COPYTABLE", false},
        {" -- note --COPYTABLE#a=b", false},  // an SQL comment ahead makes it SQL
        {"\xA0--COPYTABLE", false},           // above 127 is not trimmed
        {"", false},
        {"   ", false},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(updater::IsCopyTableDirective(c.statement), c.expected) << "'" << c.statement << "'";
}

// The blank is part of the five characters, so the word alone does not match. In the case with
// \xD2 the byte is 'R' (0x52) with its top bit set: folding letter case must not lose that bit.
TEST(HasDropWord, FiveCharactersAnywhereLetterCaseAside)
{
    const KeyCase cases[] = {
        {" DROP TABLE T", true},
        {" drop table t", true},
        {" ALTER TABLE T DrOp COLUMN C", true},
        {" UPDATE T SET S = 'drop me'", true},  // inside a literal
        {" backdrop x", true},                  // at the end of a longer word
        {" --COPYTABLE drop #A=B#C=D", true},
        {"drop ", true},
        {" DROP", false},                       // at the very end: no blank behind it
        {" DROP\tTABLE T", false},              // a tab is no blank
        {" DROPTABLE", false},
        {" DRO P", false},
        {" D\xD2OP ", false},
        {"", false},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(updater::HasDropWord(c.statement), c.expected) << "'" << c.statement << "'";
}

// Only six characters count after trimming, so SELECTX passes, while a bracket or WITH ahead of
// the SELECT does not.
TEST(IsSelectStatement, TrimmedFirstSixCharactersUpperCased)
{
    const KeyCase cases[] = {
        {"  select * from t", true},
        {"\t\r\nSELECT 1", true},
        {" SeLeCt", true},
        {" SELECTX", true},
        {" (SELECT 1)", false},
        {" WITH A AS (SELECT 1) SELECT * FROM A", false},
        {" SELEC", false},
        {" SEL ECT", false},
        {"\xA0SELECT", false},
        {"", false},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(updater::IsSelectStatement(c.statement), c.expected) << "'" << c.statement << "'";
}

// Statement ends, line ends and a zero byte at every offset, so that they fall on every
// position of the blocks in which the text is searched.
TEST_P(CutScript, MarkersAtEveryOffset)
{
    // Lengths 0 to 39 shift the markers through more than two full SSE2 registers of 16 bytes.
    // Length 0 also covers empty lines, each giving a statement of one blank.
    for (std::size_t length = 0; length < 40; ++length) {
        SCOPED_TRACE(testing::Message() << "line of " << length);
        const std::string line(length, 'a');
        for (const char* lineEnd : {"\r\n", "\r", "\n"}) {
            const std::string script = line + lineEnd + "//" + lineEnd + "/*" + line + lineEnd + line + lineEnd + "//";
            EXPECT_EQ(Cut(script), (Statements{" " + line, " " + line}));
        }
        // "//" not at a line start counts for nothing.
        EXPECT_EQ(Cut("b" + line + "//\n//"), (Statements{" b" + line + "//"}));
        // A zero byte ends the text wherever it stands: here in place of the first line end.
        std::string cut = line + "\n//\n" + line + "\n//\n";
        // Index length is the first line end: with three letters the text becomes "aaa", a zero,
        // then "//".
        cut[length] = '\0';
        // The line before the zero has no statement end left to close it, so it is dropped as
        // well.
        EXPECT_EQ(Cut(cut), Statements{});
        std::string late = line + "\n//\n" + line + "\n//\n";
        // The text ends in two slashes and a line feed, so size() - 2 is the second slash. What
        // remains is a line of one "/", which is content, and the second statement is never
        // closed.
        late[late.size() - 2] = '\0';  // the second "//" loses its second slash
        EXPECT_EQ(Cut(late), (Statements{" " + line}));
    }
}

// The runner's tests on statements as the cutting makes them.
TEST_P(CutScript, DirectiveAndDropRuleOnCutStatements)
{
    // The two flags are independent: a directive may also hold "drop ", as the last case shows.
    struct Case {
        std::string_view script;
        bool directive;
        bool drop;
        const char* why;
    } const cases[] = {
        {"\r\n  \t\r\n/* copy */\r\n--copytable#A=B#X=Y\r\n//", true, false,
         "the keyword after empty lines, blanks, tabs and comment lines"},
        {"\t--CopyTable#A=B\r\n#X=Y\r\n//", true, false, "indented, pieces on the next line"},
        {"-- copy\r\n--COPYTABLE#A=B\r\n//", false, false, "an SQL comment ahead makes it SQL"},
        {"ALTER TABLE T DROP\r\nCOLUMN C\r\n//", false, true, "the joining blank follows the word"},
        {"DROP TABLE T\r\n//", false, true, "a DROP statement"},
        {"ALTER TABLE T DROP\r\n//", false, false, "at the end of the last line no blank follows"},
        {"ALTER TABLE T DROP \r\n//", false, true, "unless the line has one"},
        {"ALTER TABLE T DROP\t\r\n//", false, false, "a tab is no blank"},
        {"--COPYTABLE drop #A=B\r\n//", true, true, "a directive whose failure is passed over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Statements statements = Cut(c.script);
        // Each script must give one statement; with none, statements[0] would be out of range.
        ASSERT_EQ(statements.size(), 1u);
        EXPECT_EQ(updater::IsCopyTableDirective(statements[0]), c.directive);
        EXPECT_EQ(updater::HasDropWord(statements[0]), c.drop);
    }
}
