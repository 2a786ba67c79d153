// Drawing icon files in a terminal.
#pragma once

#include <string>
#include <string_view>

#include "icon/icon_file.h"
#include "icon_paint.h"

namespace icon_render {

/// Returns `icon` drawn with two pixel rows per text line: U+2580 (upper
/// half), U+2584 (lower half), U+2588 (full block) or a blank per column.
/// A pixel shows when it is set in the icon and, with a `mask`, set in the
/// mask too. Draws min(width, 32) columns and as many rows as the icon file
/// holds; every line ends in a newline. An icon without rows draws nothing.
std::string draw(const icon_file::Icon& icon, const icon_file::Icon* mask);

/// Returns `icon` drawn as draw does, in colour for a terminal that shows
/// 24-bit colour: two pixel rows per line, each cell an upper half block
/// whose foreground is the top pixel's colour and whose background is the
/// bottom pixel's. A pixel set in the mask (every pixel when `mask` is null)
/// is `fg` where the icon is set and `bg` where it is clear; a pixel outside
/// the mask shows the terminal's own background. Every line ends with the
/// reset "\x1b[0m" and a newline.
std::string draw_colour(const icon_file::Icon& icon, const icon_file::Icon* mask,
                        icon_paint::Rgb fg, icon_paint::Rgb bg);

/// Returns true when output to descriptor `fd` may be drawn in colour: it
/// is a terminal, TERM is not "dumb", and NO_COLOR is not set to a
/// non-empty value.
bool colour_wanted(int fd);

/// Returns the shown pixels as one text per row, '#' for shown and '.' for
/// not, with the extent of draw.
std::string json_rows(const icon_file::Icon& icon, const icon_file::Icon* mask);

}  // namespace icon_render
