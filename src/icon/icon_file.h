// Reading the icon files that zarnce writes into $HOME/.cetables: the
// OpenWindows icon text format, monochrome, two 16-bit items per row.
//
//   /* Format_version=1, Width=32, Height=32, Depth=1, Valid_bits_per_item=16
//   */
//   	0xFFFF, 0x0000,
//   ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace icon_file {

/// One icon: the header's width and height, and the rows as they stand in
/// the file, each 32 pixels with pixel 1 in the top bit (a set bit is a set
/// pixel). The file may hold more or fewer rows than its height says.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rows;

    /// Returns whether pixel (`x`, `y`) is set; false outside the rows held
    /// or beyond column 32.
    bool pixel(int x, int y) const;
};

/// Parses the text of an icon file into `*icon`. Returns true; or false with
/// a one-line reason in `*error` for anything that is not a header (format
/// version 1, depth 1, 16 bits per item, width 17 to 35, height 0 or more)
/// followed only by well-formed row lines. An empty text is malformed.
bool parse(const std::string& text, Icon* icon, std::string* error);

/// Reads and parses the icon file at `path` (through bounded_file::read with
/// kIconLimit: a pipe, device or oversized file is refused). Returns true; or
/// false with a one-line reason in `*error` (missing, refused, cannot be
/// read, or malformed as for parse).
bool read(const std::string& path, Icon* icon, std::string* error);

}  // namespace icon_file
