// The update pass against the SQLite stand-in, in a temporary HOME with real
// XPM images: the worked roads, idempotence and bad input.
#include "ce/update.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/update_test_support.h"
#include "store_dump.h"
#include "testutil.h"

namespace {

using update_test::extension_list;
using update_test::Item;
using update_test::item_list;

// The attributes of one stored entry, as store_dump shows them.
std::string entry(const std::vector<std::string>& attributes) {
    // Attributes are joined in the order given, with the dump's four-space indent, so a match
    // needs them adjacent and in stored order. A new type made for an extension has TYPE_OPEN
    // right after TYPE_NAME; one made for an item has it last.
    std::string text;
    for (const std::string& a : attributes) text += "    " + a + "\n";
    return text;
}

// Finds a run of text, not a whole entry: it shows what stands between the first and last
// attribute asked for, but not that nothing follows.
bool holds(const std::string& dump, const std::string& part) {
    return dump.find(part) != std::string::npos;
}

// Gives each case a new home with its own database and icon files, so a dump shows only what that
// case's own passes stored.
class UpdateIntegrationTest : public ::testing::Test {
protected:
    // Different `pixel` values make images that can be told apart, so an icon swapped with its
    // mask is noticed.
    std::string xpm(const std::string& name, char pixel = '0') {
        std::string path = home_.path("tmp/" + name);
        testutil::write_file(path, update_test::xpm_image(pixel));
        return path;
    }
    std::string missing() { return home_.path("tmp/missing.xpm"); }
    std::string dump() { return store_dump::dump(home_.home()); }

    testutil::TempHome home_;
};

TEST_F(UpdateIntegrationTest, ClockRoadFirstAndSecondRun) {
    auto items = item_list({{"C:\\WINDOWS\\CLOCK.EXE", "Clock", xpm("c.xpm"), xpm("m.xpm", '1')}});
    ASSERT_EQ(1, update_classing_engine(items.get(), nullptr));
    std::string first = dump();
    // The whole dump is compared, so a stray entry fails too. The entry numbers show the type
    // stored before the Files entry that refers to it, the reverse of make_binding's order for
    // extensions.
    EXPECT_EQ(
        "Files\n  #2\n" + entry({"FNS_TYPE refto-Types Clock-prog", "FNS_FILENAME str clock.exe"}) +
            "Types\n  #1\n" +
            entry({"TYPE_NAME type-id Clock-prog", "TYPE_ICON icon-file $HOME/.cetables/Clock.icon",
                   "TYPE_ICON_MASK icon-file $HOME/.cetables/Clock-mask.icon",
                   "TYPE_FGCOLOR color 255 255 160", "TYPE_BGCOLOR color 38 76 191",
                   "TYPE_OPEN call zarn -s $FILE"}),
        first);
    EXPECT_EQ(update_test::icon_file('0'), testutil::read_file(home_.path(".cetables/Clock.icon")));
    EXPECT_EQ(update_test::icon_file('1'),
              testutil::read_file(home_.path(".cetables/Clock-mask.icon")));
    // The dump includes entry numbers, so entries made anew under other numbers would also show as
    // a change.
    ASSERT_EQ(1, update_classing_engine(items.get(), nullptr));
    EXPECT_EQ(first, dump()) << "the second run changes nothing";
}

// A program, its document type and a document of it, over two runs.
TEST_F(UpdateIntegrationTest, LetterRoadAgainstAWriBinding) {
    auto items = item_list({{"C:\\WINDOWS\\WRITE.EXE", "Write", xpm("w.xpm"), xpm("wm.xpm")}});
    auto extensions = extension_list({{"wri", "C:\\WINDOWS\\WRITE.EXE"}});
    ASSERT_EQ(1, update_classing_engine(items.get(), extensions.get()));
    // The letter's own images are missing and its pass gets no extensions, so its icons can only
    // come from what the first pass stored: Write.icon and Write-mask.icon.
    auto letter = item_list(
        {{"C:\\WINDOWS\\WRITE.EXE C:\\DOCS\\LETTER.WRI", "Letter", missing(), missing()}});
    ASSERT_EQ(1, update_classing_engine(letter.get(), nullptr));
    std::string text = dump();
    EXPECT_TRUE(
        holds(text, entry({"FNS_TYPE refto-Types Letter-file", "FNS_FILENAME str letter.wri"})))
        << text;
    // Each backslash of the path appears as two in the dump, which takes four in a C++ literal.
    EXPECT_TRUE(holds(text, entry({"TYPE_NAME type-id Letter-file",
                                   "TYPE_ICON icon-file $HOME/.cetables/Write.icon",
                                   "TYPE_ICON_MASK icon-file $HOME/.cetables/Write-mask.icon",
                                   "TYPE_FGCOLOR color 255 255 160", "TYPE_BGCOLOR color 38 76 191",
                                   "TYPE_OPEN call zarn -s C:\\\\WINDOWS\\\\WRITE.EXE $FILE"})))
        << text;
    // The wri binding still stands beside the letter's own.
    EXPECT_TRUE(holds(text, entry({"FNS_FILENAME str *.wri", "FNS_TYPE refto-Types wri-file"})));
    ASSERT_EQ(1, update_classing_engine(letter.get(), nullptr));
    EXPECT_EQ(text, dump());
}

// An extension borrows a program item's icons and colours in the same run;
// one whose program has the default icons borrows only the colours.
TEST_F(UpdateIntegrationTest, ExtensionsBorrowFromProgramItems) {
    auto items = item_list({{"C:\\APPS\\EDIT.EXE", "Edit", xpm("e.xpm"), xpm("em.xpm")},
                            {"C:\\APPS\\PAINT.EXE", "Paint", missing(), missing()}});
    // doc finds edit.exe through follow_binding and takes the icons of Edit-prog, which works in
    // one call only because items are handled first. xyz finds no entry for its program, so its
    // look stays empty and kForeground and kBackground are used.
    auto extensions = extension_list(
        {{"doc", "C:\\APPS\\EDIT.EXE"}, {"bmp", "C:\\APPS\\PAINT"}, {"xyz", "C:\\NOWHERE\\X.EXE"}});
    ASSERT_EQ(1, update_classing_engine(items.get(), extensions.get()));
    std::string text = dump();
    EXPECT_TRUE(holds(
        text,
        entry({"TYPE_NAME type-id doc-file", "TYPE_OPEN call zarn -s C:\\\\APPS\\\\EDIT.EXE $FILE",
               "TYPE_ICON icon-file $HOME/.cetables/Edit.icon",
               "TYPE_ICON_MASK icon-file $HOME/.cetables/Edit-mask.icon",
               "TYPE_FGCOLOR color 255 255 160", "TYPE_BGCOLOR color 38 76 191"})))
        << text;
    EXPECT_TRUE(
        holds(text, entry({"TYPE_NAME type-id Paint-prog",
                           "TYPE_ICON icon-file /etc/cetables/icons/default.xview",
                           "TYPE_ICON_MASK icon-file /etc/cetables/icons/default.mask.xview",
                           "TYPE_FGCOLOR color 255 255 160", "TYPE_BGCOLOR color 38 76 191",
                           "TYPE_OPEN call zarn -s $FILE"})))
        << text;
    // TYPE_OPEN directly followed by TYPE_FGCOLOR shows that no icon was written:
    // write_document_type does not lend default icons. Paint's colours equal the fixed ones, so
    // this entry looks like that of xyz.
    EXPECT_TRUE(holds(
        text,
        entry({"TYPE_NAME type-id bmp-file", "TYPE_OPEN call zarn -s C:\\\\APPS\\\\PAINT $FILE",
               "TYPE_FGCOLOR color 255 255 160", "TYPE_BGCOLOR color 38 76 191"})))
        << text;
    EXPECT_TRUE(holds(
        text,
        entry({"TYPE_NAME type-id xyz-file", "TYPE_OPEN call zarn -s C:\\\\NOWHERE\\\\X.EXE $FILE",
               "TYPE_FGCOLOR color 255 255 160", "TYPE_BGCOLOR color 38 76 191"})))
        << text;
    // Now the patterns are found, so write_extension takes its reuse path: it sets the attributes
    // again on the stored types and adds no entry. The equal dump shows that numbers and attribute
    // order survive this.
    ASSERT_EQ(1, update_classing_engine(items.get(), extensions.get()));
    EXPECT_EQ(text, dump()) << "the second run changes nothing";
}

// A document item named like an extension has the extension's type name.
// Its own exact entry joins the pattern entry, which keeps binding every
// other document of the extension.
TEST_F(UpdateIntegrationTest, ItemNamedLikeAnExtensionKeepsThePatternBinding) {
    auto extensions = extension_list({{"wri", "C:\\WINDOWS\\WRITE.EXE"}});
    ASSERT_EQ(1, update_classing_engine(nullptr, extensions.get()));
    // The item name "wri" plus "-file" gives wri-file, the type name the extension already uses.
    auto letter =
        item_list({{"C:\\WINDOWS\\WRITE.EXE C:\\DOCS\\LETTER.WRI", "wri", missing(), missing()}});
    ASSERT_EQ(1, update_classing_engine(letter.get(), nullptr));
    std::string text = dump();
    EXPECT_TRUE(holds(text, entry({"FNS_FILENAME str *.wri", "FNS_TYPE refto-Types wri-file"})))
        << text;
    // FNS_TYPE comes first in an entry made for an item and FNS_FILENAME in one made for an
    // extension, so the two checks also tell which half wrote which entry.
    EXPECT_TRUE(
        holds(text, entry({"FNS_TYPE refto-Types wri-file", "FNS_FILENAME str letter.wri"})))
        << text;
    ASSERT_EQ(1, update_classing_engine(letter.get(), nullptr));
    EXPECT_EQ(text, dump()) << "the second run finds the item's own entry";
}

TEST_F(UpdateIntegrationTest, TxtIsSkippedInBothHalves) {
    auto items = item_list(
        {{"C:\\APPS\\EDIT.EXE C:\\DOCS\\README.TXT", "Readme", xpm("r.xpm"), xpm("rm.xpm")}});
    auto extensions = extension_list({{"txt", "C:\\APPS\\EDIT.EXE"}});
    // A .txt record counts as handled, not dropped, so the result is 1 with nothing stored.
    ASSERT_EQ(1, update_classing_engine(items.get(), extensions.get()));
    EXPECT_EQ("Files\nTypes\n", dump());
    // The images are readable here, so the absent icon file shows that the .txt rule applies
    // before icons are written.
    EXPECT_FALSE(testutil::exists(home_.path(".cetables/Readme.icon")));
}

TEST_F(UpdateIntegrationTest, BothListsEmptyTouchNothing) {
    // The result is 0 here too, so 0 alone does not tell a failed pass from an empty one.
    EXPECT_EQ(0, update_classing_engine(nullptr, nullptr));
    EXPECT_FALSE(testutil::exists(home_.path(".cetables/user.db")));
}

// Outside input of every odd shape gives a defined result: whole records or
// none, never a crash or a half-written record.
TEST_F(UpdateIntegrationTest, BadInputGivesWholeRecordsOrNone) {
    const std::string long_name(255, 'N');
    // The first two bytes form one UTF-8 letter and the last two are not valid UTF-8, so the text
    // must travel as plain bytes.
    const std::string non_ascii = "\xc3\x9c\xff\x80";
    auto items = item_list({
        {"", "", "", ""},
        {"C:\\APPS\\EDIT.EXE", "", xpm("1.xpm"), xpm("1m.xpm")},
        {std::string(255, 'A'), "Long", missing(), missing()},
        {"C:\\APPS\\EDIT.EXE", long_name, xpm("2.xpm"), xpm("2m.xpm")},
        {"C:\\APPS\\EDIT.EXE " + std::string(245, 'x'), "LongArgs", missing(), missing()},
        {"C:\\" + non_ascii + ".EXE", non_ascii, xpm("3.xpm"), xpm("3m.xpm")},
        {"WRITE.EXE \"it's\"", "a\"b'c", xpm("4.xpm"), xpm("4m.xpm")},
        {"\t \t", "Blanks", missing(), missing()},
    });
    // With "-file" added, 250 characters make 255, the longest type name that fits, while 255 make
    // 260 and the record is passed over. The empty extension is not refused: it gives "-file" and
    // the pattern "*.".
    auto extensions = extension_list({{"", "EDIT"},
                                      {std::string(250, 'e'), "EDIT"},
                                      {std::string(255, 'f'), "EDIT"},
                                      {non_ascii, "\"Q\""},
                                      {"zzz", std::string(255, '\\')}});
    // Records were dropped, so the pass reports failure.
    ASSERT_EQ(0, update_classing_engine(items.get(), extensions.get()));
    std::string text = dump();
    // Records whose texts fit are whole.
    EXPECT_TRUE(holds(text,
                      "TYPE_NAME type-id -prog\n    TYPE_ICON icon-file "
                      "/etc/cetables/icons/default.xview\n"))
        << "an empty item name gets no icon file";
    EXPECT_TRUE(holds(text, "TYPE_NAME type-id " + non_ascii +
                                "-prog\n    TYPE_ICON icon-file $HOME/.cetables/" + non_ascii +
                                ".icon\n"));
    EXPECT_TRUE(testutil::exists(home_.path(".cetables/" + non_ascii + ".icon")));
    // The ASCII letters of .EXE become lower-case while the other bytes stay as they are.
    EXPECT_TRUE(holds(text, "FNS_FILENAME str " + non_ascii + ".exe\n"));
    EXPECT_TRUE(holds(text, "TYPE_NAME type-id a\"b'c-prog\n"));
    // Both kinds of quote get a backslash. The line ends after the argument, without $FILE, since
    // the item brings an argument of its own.
    EXPECT_TRUE(holds(text, "TYPE_OPEN call zarn -s write.exe \\\"it\\'s\\\"\n"));
    EXPECT_TRUE(holds(text, "FNS_FILENAME str *.\n")) << "an empty extension is not tested";
    EXPECT_TRUE(holds(text, "TYPE_NAME type-id " + std::string(250, 'e') + "-file\n"));
    EXPECT_TRUE(holds(text, "TYPE_OPEN call zarn -s \\\"Q\\\" $FILE\n"));
    // Records whose texts do not fit left nothing.
    EXPECT_FALSE(holds(text, "Long-prog"));
    EXPECT_FALSE(holds(text, long_name + "-prog"));
    EXPECT_FALSE(holds(text, "LongArgs"));
    EXPECT_FALSE(holds(text, std::string(255, 'f')));
    EXPECT_FALSE(holds(text, "zzz-file"));
    // The images for this item were readable, so its refusal (255 + 5 = 260 characters with
    // "-prog") comes before an icon file is made.
    EXPECT_FALSE(testutil::exists(home_.path(".cetables/" + long_name + ".icon")));
    // Every Files entry has both attributes, every type its name and command.
    size_t files = 0, types = 0, opens = 0, bindings = 0;
    // Stepping one past each hit lets the next find move on; npos ends the count.
    for (size_t at = 0; (at = text.find("FNS_TYPE ", at)) != std::string::npos; ++at) ++bindings;
    for (size_t at = 0; (at = text.find("FNS_FILENAME ", at)) != std::string::npos; ++at) ++files;
    for (size_t at = 0; (at = text.find("TYPE_NAME ", at)) != std::string::npos; ++at) ++types;
    for (size_t at = 0; (at = text.find("TYPE_OPEN ", at)) != std::string::npos; ++at) ++opens;
    EXPECT_EQ(files, bindings);
    EXPECT_EQ(types, opens);
    // The same records are dropped again, so the result is 0 once more.
    ASSERT_EQ(0, update_classing_engine(items.get(), extensions.get()));
    EXPECT_EQ(text, dump()) << "the second run changes nothing";
}

}  // namespace
