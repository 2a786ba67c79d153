#include "png_icon.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace png_icon {
namespace {

void append_data(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// Stores libpng's message for the caller; the jump back is libpng's own.
void keep_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Owns a write struct and its info struct.
struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Writer() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The keyword and text of the PNG text chunk for mark "KEYWORD=TEXT".
std::pair<std::string, std::string> split_mark(std::string_view mark) {
    size_t eq = mark.find('=');
    if (eq == std::string_view::npos) return {std::string(mark), ""};
    return {std::string(mark.substr(0, eq)), std::string(mark.substr(eq + 1))};
}

// The image as palette indices, one byte a pixel, with its palette and the
// alpha of each entry; false when it has more than 256 colours. Icons are
// drawn in a few colours: an index compresses in a quarter of the time.
bool to_palette(const icon_paint::Image& image, std::vector<png_color>* palette,
                std::vector<png_byte>* alpha, std::vector<png_byte>* indices) {
    std::vector<std::uint32_t> colours;
    indices->resize(image.pixels.size() / 4);
    std::uint32_t last = 0;
    png_byte last_index = 0;
    bool have_last = false;
    for (size_t i = 0; i < indices->size(); ++i) {
        const std::uint8_t* p = &image.pixels[i * 4];
        const std::uint32_t rgba = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                   std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
        if (!have_last || rgba != last) {
            auto at = std::find(colours.begin(), colours.end(), rgba);
            if (at == colours.end()) {
                if (colours.size() == 256) return false;
                at = colours.insert(colours.end(), rgba);
            }
            last = rgba;
            last_index = static_cast<png_byte>(at - colours.begin());
            have_last = true;
        }
        (*indices)[i] = last_index;
    }
    palette->clear();
    alpha->clear();
    bool opaque = true;
    for (std::uint32_t c : colours) {
        palette->push_back({static_cast<png_byte>(c >> 24), static_cast<png_byte>(c >> 16),
                            static_cast<png_byte>(c >> 8)});
        alpha->push_back(static_cast<png_byte>(c));
        opaque = opaque && alpha->back() == 255;
    }
    if (opaque) alpha->clear();
    return true;
}

}  // namespace

namespace {

// What libpng is given: the rows of an indexed or an RGBA image.
struct Layout {
    png_uint_32 width = 0, height = 0;
    int colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    std::vector<png_color> palette;  // for an indexed image
    std::vector<png_byte> alpha;     // of each palette entry; empty when all are opaque
    std::vector<png_byte> indices;   // the indexed image's pixels
    std::vector<png_bytep> rows;
};

Layout layout_of(const icon_paint::Image& image) {
    Layout l;
    l.width = static_cast<png_uint_32>(image.width);
    l.height = static_cast<png_uint_32>(image.height);
    const bool indexed = to_palette(image, &l.palette, &l.alpha, &l.indices);
    if (indexed) l.colour_type = PNG_COLOR_TYPE_PALETTE;
    const size_t row_bytes = static_cast<size_t>(image.width) * (indexed ? 1 : 4);
    l.rows.resize(static_cast<size_t>(image.height));
    for (size_t y = 0; y < l.rows.size(); ++y)
        l.rows[y] = indexed ? &l.indices[y * row_bytes]
                            : const_cast<png_bytep>(&image.pixels[y * row_bytes]);
    return l;
}

// Writes `l` with `mark` into `*png`. Apart from the function that lays the
// image out, so that nothing of its own lives across libpng's longjmp.
[[gnu::noinline]] bool write_png(const Layout& l, std::string_view mark, std::string* png,
                                 std::string* error) {
    std::string out;
    std::string message = "libpng failed";
    Writer w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, keep_error, ignore_warning);
    if (w.png != nullptr) w.info = png_create_info_struct(w.png);
    if (w.png == nullptr || w.info == nullptr) {
        *error = "cannot start libpng";
        return false;
    }
    auto [keyword, words] = split_mark(mark);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = keyword.data();
    text.text = words.data();
    // Everything libpng may jump out of stays below; the objects above live on.
    if (setjmp(png_jmpbuf(w.png))) {
        *error = message;
        return false;
    }
    png_set_write_fn(w.png, &out, append_data, no_flush);
    // Icons are blocks of few colours: no filter and a light compression
    // keep them about as small as the defaults do, in half the time.
    png_set_filter(w.png, 0, PNG_FILTER_NONE);
    png_set_compression_level(w.png, 3);
    png_set_IHDR(w.png, w.info, l.width, l.height, 8, l.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (l.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(w.png, w.info, l.palette.data(), static_cast<int>(l.palette.size()));
        if (!l.alpha.empty())
            png_set_tRNS(w.png, w.info, l.alpha.data(), static_cast<int>(l.alpha.size()), nullptr);
    }
    png_set_text(w.png, w.info, &text, 1);
    png_set_rows(w.png, w.info, const_cast<png_bytepp>(l.rows.data()));
    png_write_png(w.png, w.info, PNG_TRANSFORM_IDENTITY, nullptr);
    *png = std::move(out);
    return true;
}

}  // namespace

bool encode_image(const icon_paint::Image& image, std::string_view mark, std::string* png,
                  std::string* error) {
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        *error = "an empty or malformed image";
        return false;
    }
    return write_png(layout_of(image), mark, png, error);
}

bool has_mark(const std::string& file, std::string_view mark) {
    auto [keyword, words] = split_mark(mark);
    std::string chunk = "tEXt" + keyword + '\0' + words;
    return file.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && file.find(chunk) != std::string::npos;
}

}  // namespace png_icon
