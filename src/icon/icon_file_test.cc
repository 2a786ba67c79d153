/*
 * Checks the icon reader on text built in memory, then against the converter that writes such
 * files. The first three tests call parse directly with fixed headers, for accepted rows, no rows
 * and malformed text. The last one sends images through convert_xpm_to_icon and icon_file::read in
 * a temporary home, so a change to the format on one side alone shows up here.
 */
#include "icon/icon_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "icon/icon_format.h"
#include "icon/xpm.h"
#include "testutil.h"

namespace {

const char kHeader[] =
    "/* Format_version=1, Width=32, Height=2, Depth=1, Valid_bits_per_item=16\n*/\n";

// The first row is 0x80000001, with only its two outermost pixels set. The second is 0xFFFF0000,
// so its set pixels end at column 15, the border between the two items.
TEST(IconFileTest, ReadsHeaderAndRows) {
    icon_file::Icon icon;
    std::string error;
    ASSERT_TRUE(icon_file::parse(std::string(kHeader) + "\t0x8000, 0x0001,\n\t0xFFFF, 0x0000,\n",
                                 &icon, &error))
        << error;
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 2);
    ASSERT_EQ(icon.rows.size(), 2u);
    EXPECT_TRUE(icon.pixel(0, 0));
    EXPECT_FALSE(icon.pixel(1, 0));
    EXPECT_TRUE(icon.pixel(31, 0));
    EXPECT_TRUE(icon.pixel(15, 1));
    EXPECT_FALSE(icon.pixel(16, 1));
    EXPECT_FALSE(icon.pixel(0, 2));  // beyond the rows held
    EXPECT_FALSE(icon.pixel(32, 0));
}

// The header says Height=2, yet no row follows: parse accepts the mismatch.
TEST(IconFileTest, HeaderOnlyIsAnIconWithoutRows) {
    icon_file::Icon icon;
    std::string error;
    ASSERT_TRUE(icon_file::parse(kHeader, &icon, &error)) << error;
    EXPECT_TRUE(icon.rows.empty());
}

// Each text is meant to fail at a different check. The "not hex" row has the full 16 characters,
// so it gets past the length test and fails on its digit G, while "short row" has 15 and fails on
// length.
TEST(IconFileTest, RefusesMalformedFiles) {
    const std::string header = kHeader;
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not a header", "hello\n*/\n"},
        {"depth 8",
         "/* Format_version=1, Width=32, Height=2, Depth=8, Valid_bits_per_item=16\n*/\n"},
        {"width 64",
         "/* Format_version=1, Width=64, Height=2, Depth=1, Valid_bits_per_item=16\n*/\n"},
        {"no header end",
         "/* Format_version=1, Width=32, Height=2, Depth=1, Valid_bits_per_item=16\n"},
        {"short row", header + "\t0xFFF, 0x0000,\n"},
        {"not hex", header + "\t0xFFFG, 0x0000,\n"},
        {"trailing text", header + "\t0xFFFF, 0x0000, x\n"},
        {"no final newline", header + "\t0xFFFF, 0x0000,"},
    };
    for (const auto& c : cases) {
        icon_file::Icon icon;
        std::string error;
        EXPECT_FALSE(icon_file::parse(c.text, &icon, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// The converter and the reader agree on the format: every width the
// converter writes, the reader takes back with its pixels; every width the
// converter refuses, the reader refuses too.
TEST(IconFileTest, ReadsWhatTheConverterWritesAndNothingWider) {
    testutil::TempHome home;
    const std::string xpm_path = home.path("in.xpm");
    const std::string icon_path = home.path(".cetables/W.icon");
    // Runs from 15 to 37, two widths beyond each limit, so both edges are tried from inside and
    // outside.
    for (int width = icon_format::kMinWidth - 2; width <= icon_format::kMaxWidth + 2; ++width) {
        SCOPED_TRACE(width);
        const std::string values = std::to_string(width) + " 1 2 1";
        // The single pixel row is a 1 followed by zeros, so only pixel 0 is set. At width 17 the
        // converter writes four digits, 8000, and the second item stays 0000.
        testutil::write_file(xpm_path, "/* XPM */\nstatic char *icon[] = {\n\"" + values +
                                           "\",\n\"0 c #000000\",\n\"1 c #FFFFFF\",\n\"1" +
                                           std::string(static_cast<size_t>(width - 1), '0') +
                                           "\",\n};\n");
        const bool within = width >= icon_format::kMinWidth && width <= icon_format::kMaxWidth;
        // Removes the icon of the previous width, so that a successful read can only come from
        // this round's conversion.
        unlink(icon_path.c_str());
        EXPECT_EQ(convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str()), within ? 1 : 0);
        icon_file::Icon icon;
        std::string error;
        if (within) {
            ASSERT_TRUE(icon_file::read(icon_path, &icon, &error)) << error;
            EXPECT_EQ(icon.width, width);
            EXPECT_TRUE(icon.pixel(0, 0));
            EXPECT_FALSE(icon.pixel(1, 0));
        }
        // A refused width leaves no icon file to read, so the reader's own limit is tried on a
        // bare header, with Height=0 and no rows.
        const std::string header = "/* Format_version=1, Width=" + std::to_string(width) +
                                   ", Height=0, Depth=1, Valid_bits_per_item=16\n*/\n";
        EXPECT_EQ(icon_file::parse(header, &icon, &error), within) << error;
    }
}

}  // namespace
