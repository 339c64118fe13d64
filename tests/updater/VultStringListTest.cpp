/*
 * Checks how a directive text is cut into a string list and what a reader then gets from it. A
 * table of texts goes through the constructor, and each resulting list is copied into a vector and
 * compared whole, so number, order and content of the pieces are fixed together. Later tests
 * delete the front pieces one after another and read what remains by index, name and value.
 */
#include "updater/VultStringList.h"

#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> Pieces(const vcl::TStringList& list)
{
    std::vector<std::string> pieces;
    for (int i = 0; i < list.Count(); ++i) pieces.push_back(list.Strings(i));
    return pieces;
}

struct CutCase {
    std::string_view text;
    std::vector<std::string> pieces;
    const char* why;
};

// A last piece exists when anything at all stands behind the last separator, judged before
// trimming: "a#" gives one piece, but "a# " gives "a" and an empty one. Likewise "" gives no piece
// and a text of blanks gives one.
const CutCase kCutCases[] = {
    {"", {}, "an empty text gives no piece"},
    {"abc", {"abc"}, "no separator: one piece"},
    {"   ", {""}, "a text of blanks gives one empty piece"},
    {"#", {""}, "a separator that is the last character adds no piece after it"},
    {"a#", {"a"}, "likewise behind a piece"},
    {"#a", {"", "a"}, "a separator at the start gives an empty first piece"},
    {"a##b", {"a", "", "b"}, "two separators in a row give an empty piece"},
    {"a# ", {"a", ""}, "a separator followed by blanks adds an empty piece"},
    {"a#\t\r\n", {"a", ""}, "likewise for tabs and line ends"},
    {" \x01" "a b\x1F #\tc= d \x20", {"a b", "c= d"}, "codes 0 to 32 go at both ends, blanks inside stay"},
    {"\xA0" "a\xA0#b", {"\xA0" "a\xA0", "b"}, "characters above 127 are not trimmed"},
    {" --COPYTABLE#T_CLIENT=T_CUSTOMER#ID=ID#NAME=NAME",
     {"--COPYTABLE", "T_CLIENT=T_CUSTOMER", "ID=ID", "NAME=NAME"}, "the first worked example"},
    {" --COPYTABLE # OLD_T = NEW_T  # A= X  #B=Y",
     {"--COPYTABLE", "OLD_T = NEW_T", "A= X", "B=Y"}, "the second, its lines joined by blanks"},
    {" --COPYTABLE", {"--COPYTABLE"}, "the keyword alone"},
    {" --COPYTABLE#", {"--COPYTABLE"}, "the keyword and a final separator"},
    {" --COPYTABLE#T=U#A=B# ", {"--COPYTABLE", "T=U", "A=B", ""}, "a final separator before an empty line"},
};

}  // namespace

TEST(TVultStringList, CuttingAtTheSeparator)
{
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Pieces(updater::TVultStringList(c.text, "#")), c.pieces);
    }
}

TEST(TVultStringList, OtherSeparators)
{
    // The separator counts as a whole, so the single # in "b#c" does not cut. An empty separator
    // cuts nothing, but the text is still trimmed.
    EXPECT_EQ(Pieces(updater::TVultStringList("a##b#c", "##")), (std::vector<std::string>{"a", "b#c"}));
    EXPECT_EQ(Pieces(updater::TVultStringList(" a#b ", "")), (std::vector<std::string>{"a#b"}));
    EXPECT_EQ(Pieces(updater::TVultStringList("", "")), (std::vector<std::string>{}));
}

// What the copy reads: the table piece after the keyword, then names and values.
TEST(TVultStringList, PiecesAsTheCopyReadsThem)
{
    updater::TVultStringList list(" --COPYTABLE # OLD_T = NEW_T # A= X #B=Y #a=Z", "#");
    list.Delete(0);
    ASSERT_EQ(list.Strings(0), "OLD_T = NEW_T");
    list.Delete(0);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Names(0), "A");
    EXPECT_EQ(list.Values("A"), " X");   // the first of two equal source names wins
    EXPECT_EQ(list.Values("B"), "Y");
    EXPECT_EQ(list.Names(2), "a");
}

TEST(TVultStringList, KeywordAloneLeavesNoTablePiece)
{
    for (std::string_view directive : {" --COPYTABLE", " --COPYTABLE#"}) {
        updater::TVultStringList list(directive, "#");
        // Either directive gives the keyword as its one piece, so the list is empty after this.
        list.Delete(0);
        try {
            list.Strings(0);
            ADD_FAILURE() << "no index error for '" << directive << "'";
        } catch (const vcl::EStringListError& e) {
            // The literal is split behind \xFC because b and e are hex digits and would otherwise
            // be read as part of the escape.
            EXPECT_EQ(e.Message(), "Listenindex \xFC" "berschreitet das Maximum (0)");
        }
    }
}
