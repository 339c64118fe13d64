/*
 * Pins down a string list that keeps insertion order, its use as a set of name=value lines, and a
 * text comparison that ignores the case of ASCII letters. One helper builds the lists; failed
 * index accesses go through another, which compares the whole message.
 */
#include "vcl/Classes.h"

#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace {

vcl::TStringList ListOf(std::initializer_list<const char*> items)
{
    vcl::TStringList list;
    for (const char* item : items) list.Add(item);
    return list;
}

// Passes only if the action throws EStringListError and the message names the index that was asked
// for, -1 included. ADD_FAILURE records the failure without throwing, so the handler does not see
// it.
void ExpectIndexError(const std::function<void()>& action, int index)
{
    try {
        action();
        ADD_FAILURE() << "no index error for " << index;
    } catch (const vcl::EStringListError& e) {
        EXPECT_EQ(e.Message(), "Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
    }
}

}  // namespace

TEST(TStringList, KeepsOrderAndDuplicates)
{
    vcl::TStringList list = ListOf({"b", "a", "b"});
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(0), "b");
    EXPECT_EQ(list.Strings(1), "a");
    EXPECT_EQ(list.Strings(2), "b");
    list.Delete(0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "a");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(TStringList, IndexOutsideTheListNamesTheIndexAsked)
{
    vcl::TStringList list = ListOf({"x"});
    ExpectIndexError([&] { list.Strings(1); }, 1);
    ExpectIndexError([&] { list.Strings(-1); }, -1);
    ExpectIndexError([&] { list.Delete(5); }, 5);
    ExpectIndexError([&] { list.Names(1); }, 1);
    vcl::TStringList empty;
    ExpectIndexError([&] { empty.Delete(0); }, 0);
    EXPECT_EQ(list.Count(), 1);  // a failed delete removes nothing
}

TEST(TStringList, NamesAreTheTextBeforeTheFirstEquals)
{
    vcl::TStringList list = ListOf({"A=B", "A==B", "=B", "AB", "a b = c=d"});
    EXPECT_EQ(list.Names(0), "A");
    EXPECT_EQ(list.Names(1), "A");
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.Names(3), "");  // no "=": no name
    EXPECT_EQ(list.Names(4), "a b ");
}

TEST(TStringList, ValuesOfTheFirstMatchingNameLetterCaseAside)
{
    // The order matters: "ID" stands before "id=first" and has to be skipped, and "ID=second"
    // comes too late. An empty result does not tell an empty value from a missing name: EMPTY and
    // missing both give "".
    vcl::TStringList list = ListOf({"ID", "id=first", "ID=second", "Name= X ", "EMPTY=", "a=b=c"});
    EXPECT_EQ(list.Values("ID"), "first");   // "ID" alone holds no "=" and is never found
    EXPECT_EQ(list.Values("iD"), "first");
    EXPECT_EQ(list.Values("NAME"), " X ");   // blanks stay
    EXPECT_EQ(list.Values("EMPTY"), "");
    EXPECT_EQ(list.Values("A"), "b=c");      // a second "=" belongs to the value
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.Values("Name "), "");     // names compare whole
    EXPECT_EQ(ListOf({"=v"}).Values(""), "v");
}

TEST(TStringList, TextEndsEveryLineWithCrLf)
{
    EXPECT_EQ(ListOf({"SELECT 1", "", "x"}).Text(), "SELECT 1\r\n\r\nx\r\n");
    EXPECT_EQ(vcl::TStringList().Text(), "");
}

TEST(SameText, FoldsAsciiLettersOnly)
{
    EXPECT_TRUE(vcl::SameText("Abc_1", "aBC_1"));
    EXPECT_FALSE(vcl::SameText("abc", "abcd"));
    // In this pair and the next two the codes differ by 0x20 alone, just as A and a do, so a
    // comparison that simply ignored that bit would take them as equal.
    EXPECT_FALSE(vcl::SameText("\xE4", "\xC4"));  // letters above 127 are not folded
    EXPECT_FALSE(vcl::SameText("@", "`"));        // neighbours of the letters stay apart
    EXPECT_FALSE(vcl::SameText("[", "{"));
    EXPECT_TRUE(vcl::SameText("", ""));
}
