// The icons that cedb publishes for the desktop: a Classing Engine icon and
// its mask drawn as an RGBA PNG image.
#pragma once

#include <string>

#include "icon/icon_file.h"
#include "icon_paint.h"

namespace png_icon {

/// The text chunk that marks a PNG as written by cedb: keyword and text.
inline constexpr const char* kMarkKeyword = "X-Zarn-Generated";
inline constexpr const char* kMarkText = "cedb";

/// Encodes `icon` with `mask` as a 32x32 RGBA PNG into `*png`, with the mark
/// as a tEXt chunk. Pixel (x, y) is transparent where the mask pixel is
/// clear, else black where the icon pixel is set and white where it is
/// clear (pixels beyond the rows held or beyond column 32 are clear). The
/// output is the same bytes for the same input. Returns true; or false with
/// a reason in `*error` when libpng fails.
bool encode(const icon_file::Icon& icon, const icon_file::Icon& mask, std::string* png,
            std::string* error);

/// Encodes `image` (as from icon_paint) as an RGBA PNG of its size into
/// `*png`, with the mark as a tEXt chunk; the same bytes for the same image.
/// Returns true; or false with a reason in `*error` when the image is empty
/// or malformed (pixels not width * height * 4 bytes) or libpng fails.
bool encode_image(const icon_paint::Image& image, std::string* png, std::string* error);

/// Returns true when the bytes `file` hold the mark chunk's keyword and text.
bool has_mark(const std::string& file);

}  // namespace png_icon
