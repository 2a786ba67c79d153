// Monochrome XPM images to OpenWindows icon text files.
#pragma once

/// Converts the XPM image at `xpm_path` into the icon file at `icon_path`.
///
/// The first physical line (at most 255 characters) must contain "XPM"; the
/// further lines come through read_line. The first one beginning with a
/// decimal digit is the values line: width, height, colours, characters per
/// pixel. Then as many lines as there are colours (at most 2) are skipped,
/// and every later line whose length equals the width is a pixel row: "0" and
/// "X" are clear pixels, any other character a set one. The file written is
/// the header "/* Format_version=1, Width=W, Height=H, Depth=1,
/// Valid_bits_per_item=16\n*/\n" and one "\t0xHHHH, 0xHHHH,\n" line per row.
///
/// Widths 32 to 35 convert as such (the last one to three pixels of a row
/// are ignored). Widths 17 to 31 fill their row lines up with clear pixels,
/// so that the header's Width still means two 16-bit items per row. Other
/// widths cannot be written as two items per row and are refused like an
/// image of more than two colours.
///
/// Returns 1 when the conversion ran to the end of the image; 0 otherwise.
/// On 0 the icon file is untouched when the image cannot be opened, is empty
/// or lacks "XPM" in its first line; it is left empty (created or truncated)
/// when the values line is missing, incomplete or out of range, or the image
/// is refused. Both files are closed on every path.
int convert_xpm_to_icon(const char* xpm_path, const char* icon_path);

/// Returns the hexadecimal digit ("0123456789ABCDEF") of up to four pixel
/// characters, the first one the most significant bit; a bit is set for
/// every character other than '0' and 'X'. Null or empty yields 'F'.
/// Requires at most four characters.
char bin2hex(const char* pixels);

/// Returns `base` raised to `exponent` in 32-bit arithmetic; 1 for an
/// exponent below 1. Requires a result that fits in an int.
int power(int base, int exponent);
