#include "icon_render.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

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

std::string draw_colour(const icon_file::Icon& icon, const icon_file::Icon* mask,
                        icon_paint::Rgb fg, icon_paint::Rgb bg) {
    const int width = columns(icon);
    const int height = static_cast<int>(icon.rows.size());
    auto colour = [&](int x, int y) -> std::optional<icon_paint::Rgb> {
        if (y >= height || (mask != nullptr && !mask->pixel(x, y))) return std::nullopt;
        return icon.pixel(x, y) ? fg : bg;
    };
    auto rgb = [](icon_paint::Rgb c) {
        return std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b) + "m";
    };
    std::string out;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; ++x) {
            std::optional<icon_paint::Rgb> top = colour(x, y), bottom = colour(x, y + 1);
            if (top && bottom) {
                out += "\x1b[38;2;" + rgb(*top) + "\x1b[48;2;" + rgb(*bottom) + "\u2580";
            } else if (top) {
                out += "\x1b[49m\x1b[38;2;" + rgb(*top) + "\u2580";
            } else if (bottom) {
                out += "\x1b[49m\x1b[38;2;" + rgb(*bottom) + "\u2584";
            } else {
                out += "\x1b[0m ";
            }
        }
        out += "\x1b[0m\n";
    }
    return out;
}

bool colour_wanted(int fd) {
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    const bool dumb = term != nullptr && std::string_view(term) == "dumb";
    return isatty(fd) == 1 && !dumb && (no_colour == nullptr || no_colour[0] == '\0');
}

std::string json_rows(const icon_file::Icon& icon, const icon_file::Icon* mask) {
    std::string out = "[";
    for (size_t y = 0; y < icon.rows.size(); ++y) {
        if (y > 0) out += ',';
        std::string row;
        for (int x = 0; x < columns(icon); ++x)
            row += shown(icon, mask, x, static_cast<int>(y)) ? '#' : '.';
        out += cedb::json_string(row);
    }
    return out + "]";
}

}  // namespace icon_render
