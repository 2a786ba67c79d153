#include "png_icon.h"

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Decodes `png` with libpng into RGBA bytes; empty on failure.
std::vector<uint8_t> decode(const std::string& png, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return pixels;
}

constexpr const char* kMark = "X-Zarn-Generated=cedb";

icon_paint::Bitmap make_icon(int width, std::vector<uint32_t> rows) {
    icon_paint::Bitmap icon;
    icon.width = width;
    icon.height = static_cast<int>(rows.size());
    icon.rows = std::move(rows);
    return icon;
}

// Paints `icon` through `mask` in black on white and encodes it.
bool encode(const icon_paint::Bitmap& icon, const icon_paint::Bitmap& mask, std::string* png,
            std::string* error) {
    icon_paint::Image image = icon_paint::paint(icon, mask, {0, 0, 0}, {255, 255, 255});
    image.height = 32;  // rows beyond those the icon holds are clear
    image.pixels.resize(32 * 32 * 4);
    return png_icon::encode_image(image, kMark, png, error);
}

TEST(PngIconTest, EncodesIconAndMaskAsRgba) {
    // Icon: a diagonal of set pixels. Mask: everything but the first column
    // and the last two rows.
    std::vector<uint32_t> icon_rows(32), mask_rows(30, 0x7FFFFFFFu);
    for (int y = 0; y < 32; ++y) icon_rows[static_cast<size_t>(y)] = 0x80000000u >> y;
    icon_paint::Bitmap icon = make_icon(32, icon_rows), mask = make_icon(32, mask_rows);
    std::string png, error;
    ASSERT_TRUE(encode(icon, mask, &png, &error)) << error;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels = decode(png, &width, &height);
    ASSERT_EQ(width, 32);
    ASSERT_EQ(height, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = &pixels[static_cast<size_t>((y * 32 + x) * 4)];
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            bool opaque = x > 0 && y < 30;
            ASSERT_EQ(p[3], opaque ? 255 : 0);
            if (!opaque) continue;
            uint8_t shade = x == y ? 0 : 255;
            ASSERT_EQ(p[0], shade);
            ASSERT_EQ(p[1], shade);
            ASSERT_EQ(p[2], shade);
        }
    }
    EXPECT_TRUE(png_icon::has_mark(png, kMark));
    std::string again;
    ASSERT_TRUE(encode(icon, mask, &again, &error));
    EXPECT_EQ(again, png) << "the same icon gives the same bytes";
}

// An image of `colours` colours (some half transparent), each pixel its own
// shade in turn.
icon_paint::Image image_of(int colours) {
    icon_paint::Image image;
    image.width = image.height = 24;
    for (int i = 0; i < 24 * 24; ++i) {
        const int c = i % colours;
        image.pixels.insert(image.pixels.end(),
                            {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 200,
                             static_cast<uint8_t>(c % 3 == 0 ? 128 : 255)});
    }
    return image;
}

// Icons of few colours are written indexed (colour type 3, with the alpha of
// each colour), others as RGBA (6); both read back as they were drawn.
TEST(PngIconTest, FewColoursAreIndexedAndEveryImageReadsBackTheSame) {
    const struct {
        int colours;
        char colour_type;
    } cases[] = {{1, 3}, {3, 3}, {256, 3}, {257, 6}, {300, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours");
        const icon_paint::Image image = image_of(c.colours);
        std::string png, error;
        ASSERT_TRUE(png_icon::encode_image(image, kMark, &png, &error)) << error;
        ASSERT_GT(png.size(), 25u);
        EXPECT_EQ(png[25], c.colour_type);  // IHDR's colour type
        int width = 0, height = 0;
        EXPECT_EQ(decode(png, &width, &height), image.pixels);
        EXPECT_TRUE(png_icon::has_mark(png, kMark));
    }
}

TEST(PngIconTest, MarkIsFoundOnlyInOurPngs) {
    std::string png, error;
    ASSERT_TRUE(encode(make_icon(32, {}), make_icon(32, {}), &png, &error)) << error;
    EXPECT_TRUE(png_icon::has_mark(png, kMark));
    EXPECT_FALSE(png_icon::has_mark("", kMark));
    EXPECT_FALSE(png_icon::has_mark(png.substr(8), kMark));  // not a PNG
    std::string other = png;
    other.replace(other.find("cedb"), 4, "gimp");
    EXPECT_FALSE(png_icon::has_mark(other, kMark));
}

}  // namespace
