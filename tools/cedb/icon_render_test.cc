#include "icon_render.h"

#include <gtest/gtest.h>

namespace {

const std::string kUpper = "\u2580", kLower = "\u2584", kFull = "\u2588";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

icon_file::Icon make(std::vector<std::uint32_t> rows, int width = 32) {
    icon_file::Icon icon;
    icon.width = width;
    icon.height = static_cast<int>(rows.size());
    icon.rows = std::move(rows);
    return icon;
}

// Rows 0 and 1 share a text line, rows 2 and 3 the next.
const icon_file::Icon kIcon = make({0xF0000000, 0xCC000000, 0x00000001, 0xFFFFFFFF});

TEST(IconRenderTest, TwoPixelRowsPerLine) {
    EXPECT_EQ(icon_render::draw(kIcon, nullptr),
              kFull + kFull + kUpper + kUpper + kLower + kLower + std::string(26, ' ') + "\n" +
                  repeat(kLower, 31) + kFull + "\n");
}

TEST(IconRenderTest, PixelsOutsideTheMaskAreBlank) {
    const icon_file::Icon mask = make({0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x00000001});
    EXPECT_EQ(icon_render::draw(kIcon, &mask),
              kUpper + kFull + kUpper + kUpper + kLower + kLower + std::string(26, ' ') + "\n" +
                  std::string(31, ' ') + kFull + "\n");
    EXPECT_EQ(icon_render::json_rows(kIcon, &mask),
              "[\"####" + std::string(28, '.') + "\",\".#..##" + std::string(26, '.') + "\",\"" +
                  std::string(31, '.') + "#\",\"" + std::string(31, '.') + "#\"]");
    // A mask with fewer rows hides the rows it lacks.
    const icon_file::Icon short_mask = make({0xFFFFFFFF});
    EXPECT_EQ(icon_render::draw(kIcon, &short_mask),
              repeat(kUpper, 4) + std::string(28, ' ') + "\n" + std::string(32, ' ') + "\n");
}

TEST(IconRenderTest, ExtentFollowsTheRowsHeldAndTheWidth) {
    // An odd number of rows leaves the last line's lower half blank.
    EXPECT_EQ(icon_render::draw(make({0x80000001, 0, 0x80000001}), nullptr),
              kUpper + std::string(30, ' ') + kUpper + "\n" + kUpper + std::string(30, ' ') + kUpper + "\n");
    // Width 20 draws 20 columns; wider than 32 draws 32.
    EXPECT_EQ(icon_render::draw(make({0xFFFFFFFF, 0xFFFFFFFF}, 20), nullptr), repeat(kFull, 20) + "\n");
    EXPECT_EQ(icon_render::draw(make({0xFFFFFFFF, 0xFFFFFFFF}, 35), nullptr), repeat(kFull, 32) + "\n");
    EXPECT_EQ(icon_render::draw(make({}), nullptr), "");
}

}  // namespace
