/*
 * Checks the text mappings of desktop_entry against tables of inputs and expected texts, with
 * control bytes, broken UTF-8 and quoting characters among the inputs. Some tests go beyond tables
 * and check relations between calls: distinct names stay distinct, unescaping undoes escaping, and
 * shortening the same name twice gives the same result. The tests share no state, so they can run
 * in any order.
 */
#include "desktop_entry.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

TEST(DesktopEntryTest, IdNameKeepsSafeCharactersAndEscapesTheRest) {
    // The underscore itself is escaped, so "_5F" becomes "_5F5F" and cannot pass for an escaped
    // "_". The input with a zero byte is built with its length, since a plain literal would end at
    // that byte.
    const Cases cases = {
        {"Clock-prog", "Clock-prog"},       {"wri-file", "wri-file"},
        {"my_type", "my_5Ftype"},           {"_5F", "_5F5F"},
        {"a b.c/d", "a_20b_2Ec_2Fd"},       {"\xc3\xa9", "_C3_A9"},
        {std::string("\0\n", 2), "_00_0A"}, {"", ""},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(want);
        EXPECT_EQ(desktop_entry::id_name(in), want);
    }
}

TEST(DesktopEntryTest, IdNameIsOneToOne) {
    // Names that a careless mapping would fold together.
    const std::vector<std::string> names = {"a_b",   "a b", "a_20b", "a-b",  "a.b",
                                            "a_2Eb", "A_B", "a__b",  "a_5Fb"};
    std::set<std::string> seen;
    // The second member of insert's result is false for a text already in the set, so two names
    // sharing an id fail here. "a b" and "a_20b" show the danger: they must become "a_20b" and
    // "a_5F20b".
    for (const auto& n : names) EXPECT_TRUE(seen.insert(desktop_entry::id_name(n)).second) << n;
}

TEST(DesktopEntryTest, PrintableUtf8) {
    // Among the refused, "\xed\xa0\x80" would be the surrogate U+D800, "\xf4\x90\x80\x80" would be
    // U+110000, just past the last code point, and "\xc3" lacks its second byte.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Clock-prog", true},
        {"Caf\xc3\xa9", true},
        {"\xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"", true},
        {"a\nb", false},
        {"tab\t", false},
        {"del\x7f", false},
        {"\xc3", false},
        {"\xc0\xaf", false},  // overlong '/'
        {"\xed\xa0\x80", false},
        {"\xff", false},
        {"\xc2\x85", false},  // C1 control
        {"\xf4\x90\x80\x80", false},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(desktop_entry::printable_utf8(in), want) << in;
}

TEST(DesktopEntryTest, EscapeValue) {
    const Cases cases = {
        {"plain value", "plain value"},
        {" lead", "\\slead"},
        {"a\\b", "a\\\\b"},
        {"x\ny\tz\r", "x\\ny\\tz\\r"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(desktop_entry::escape_value(in), want) << in;
}

TEST(DesktopEntryTest, UnescapeValueUndoesEscapeValue) {
    const Cases cases = {
        {"\\slead\\s", " lead "},
        {"a\\\\b\\n", "a\\b\n"},
        {"x\\ty\\rz", "x\ty\rz"},
        {"unknown \\q and a last \\", "unknown \\q and a last \\"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(desktop_entry::unescape_value(in), want) << in;
    // The last text is a backslash and an 's', not a blank: its escaped form has two backslashes,
    // which must be read as a pair before the 's' is looked at.
    for (const char* text : {" lead", "a\\b\\\\", "x\ny\tz\r", "\\s"})
        EXPECT_EQ(desktop_entry::unescape_value(desktop_entry::escape_value(text)), text) << text;
}

TEST(DesktopEntryTest, ExecArgumentLeavesSensibleWordsAlone) {
    for (const char* word : {"/usr/bin/cedb", "open", "--run", "Clock-prog", "a=b,c", "x.exe"})
        EXPECT_EQ(desktop_entry::exec_argument(word), word);
}

TEST(DesktopEntryTest, ExecArgumentTorture) {
    // A '%' is doubled but does not by itself call for quotes, while an empty argument needs them
    // to remain an argument.
    const Cases cases = {
        {"", "\"\""},
        {"My Type", "\"My Type\""},
        {"100%", "100%%"},
        {"%f", "%%f"},
        {"a b%", "\"a b%%\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"$HOME`x`\\", "\"\\$HOME\\`x\\`\\\\\""},
        {"it's", "\"it's\""},
        {"a;b|c&d<e>f~g*h?i#j(k)l", "\"a;b|c&d<e>f~g*h?i#j(k)l\""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(desktop_entry::exec_argument(in), want) << in;
}

TEST(DesktopEntryTest, BoundedIdNameShortensOnlyWhatIsTooLong) {
    EXPECT_EQ(desktop_entry::bounded_id_name("Clock-prog", 20), "Clock-prog");
    EXPECT_EQ(desktop_entry::bounded_id_name("a b", 9), "a_20b");
    // The two names differ only in their last byte, far behind the part that is kept, so only the
    // hash can tell them apart. Of 242 bytes, "_z" and 16 digits take 18, which leaves 224 of the
    // name.
    const std::string long_a(300, 'a'), long_b = std::string(299, 'a') + "b";
    const std::string a = desktop_entry::bounded_id_name(long_a, 242);
    const std::string b = desktop_entry::bounded_id_name(long_b, 242);
    EXPECT_EQ(a.size(), 242u);
    EXPECT_EQ(b.size(), 242u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, desktop_entry::bounded_id_name(long_a, 242));  // stable
    EXPECT_EQ(a.substr(0, 224), std::string(224, 'a'));
    EXPECT_EQ(a.substr(224, 2), "_z");
    EXPECT_EQ(desktop_entry::id_name(std::string(242, 'a')).find("_z"), std::string::npos);
}

}  // namespace
