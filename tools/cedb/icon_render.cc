#include "icon_render.h"

#include <algorithm>

#include "format.h"

namespace icon_render {

namespace {

int columns(const icon_file::Icon& icon) { return std::clamp(icon.width, 0, 32); }

bool shown(const icon_file::Icon& icon, const icon_file::Icon* mask, int x, int y) {
    return icon.pixel(x, y) && (mask == nullptr || mask->pixel(x, y));
}

}  // namespace

std::string draw(const icon_file::Icon& icon, const icon_file::Icon* mask) {
    const int width = columns(icon);
    const int height = static_cast<int>(icon.rows.size());
    std::string out;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; ++x) {
            const bool top = shown(icon, mask, x, y);
            const bool bottom = y + 1 < height && shown(icon, mask, x, y + 1);
            if (top && bottom) {
                out += "\u2588";
            } else if (top) {
                out += "\u2580";
            } else if (bottom) {
                out += "\u2584";
            } else {
                out += ' ';
            }
        }
        out += '\n';
    }
    return out;
}

std::string json_rows(const icon_file::Icon& icon, const icon_file::Icon* mask) {
    std::string out = "[";
    for (size_t y = 0; y < icon.rows.size(); ++y) {
        if (y > 0) out += ',';
        std::string row;
        for (int x = 0; x < columns(icon); ++x) row += shown(icon, mask, x, static_cast<int>(y)) ? '#' : '.';
        out += cedb::json_string(row);
    }
    return out + "]";
}

}  // namespace icon_render
