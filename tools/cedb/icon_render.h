// Drawing icon files in a terminal.
#pragma once

#include <string>
#include <string_view>

#include "icon/icon_file.h"

namespace icon_render {

/// Returns `icon` drawn with two pixel rows per text line: U+2580 (upper
/// half), U+2584 (lower half), U+2588 (full block) or a blank per column.
/// A pixel shows when it is set in the icon and, with a `mask`, set in the
/// mask too. Draws min(width, 32) columns and as many rows as the icon file
/// holds; every line ends in a newline. An icon without rows draws nothing.
std::string draw(const icon_file::Icon& icon, const icon_file::Icon* mask);

/// Returns the shown pixels as one text per row, '#' for shown and '.' for
/// not, with the extent of draw.
std::string json_rows(const icon_file::Icon& icon, const icon_file::Icon* mask);

}  // namespace icon_render
