// The icon file format that the converter writes (xpm.h) and the reader
// reads (icon_file.h): the OpenWindows icon text, monochrome, two 16-bit
// items per row line, under the header
//   /* Format_version=1, Width=W, Height=H, Depth=1, Valid_bits_per_item=16
//   */
#pragma once

namespace icon_format {

/// The header's fixed values.
inline constexpr int kVersion = 1;
inline constexpr int kDepth = 1;
inline constexpr int kBitsPerItem = 16;

/// The widths a file may have: those that fit two 16-bit items per row.
/// 32 to 35 fill them (the converter drops the last one to three pixels);
/// 17 to 31 leave the tail of the row clear.
inline constexpr int kMinWidth = 17;
inline constexpr int kMaxWidth = 35;

}  // namespace icon_format
