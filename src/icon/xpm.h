// Monochrome XPM images to OpenWindows icon text files.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "handles.h"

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
/// The icon is written into a new temporary file in the icon's directory
/// (created exclusively with mode 0644 less the umask, never through a
/// link) and renamed over `icon_path` once complete: whatever stood at
/// `icon_path` (a file, a symlink, a named pipe) is replaced, never written
/// through, and a reader sees either the old icon or the whole new one.
///
/// Returns 1 when the conversion ran to the end of the image and the icon
/// is in place; it then counts as written for sync_icons(). Returns 0
/// otherwise (image unreadable, empty, without "XPM", values line missing,
/// incomplete or out of range, write or rename failed): `icon_path` is then
/// untouched and no temporary file is left. With ZARNCE_DEBUG=1 each 0
/// writes one diagnostic line naming both paths and the reason.
int convert_xpm_to_icon(const char* xpm_path, const char* icon_path);

/// Converts as convert_xpm_to_icon does the image already open as `xpm`,
/// a stream at its start on which nothing was read yet (it is closed when
/// done); `xpm_path` only names the image in diagnostics. For a caller that
/// must know whether the image opens before it converts, without opening it
/// twice.
int convert_open_xpm_to_icon(File xpm, const char* xpm_path, const char* icon_path);

/// Makes the icons written since the last call durable: one syncfs of the
/// directory they were written in (one per distinct directory), and nothing
/// at all when no icon was written. Forgets the written icons either way.
/// Returns 1 when every sync succeeded or none was needed, 0 when one failed
/// (then also a diagnostic with ZARNCE_DEBUG=1). Not for the signal path.
int sync_icons();

/// Removes the temporary file of a conversion in progress, if any, so that
/// a fatal signal leaves none behind. Async-signal-safe: only unlink, and
/// only of a path recorded completely before the file was created.
void remove_icon_in_progress();

/// Returns the hexadecimal digit ("0123456789ABCDEF") of up to four pixel
/// characters, the first one the most significant bit; a bit is set for
/// every character other than '0' and 'X'. Null or empty yields 'F'.
/// Requires at most four characters.
char bin2hex(const char* pixels);

/// Returns `base` raised to `exponent` in 32-bit arithmetic; 1 for an
/// exponent below 1. Requires a result that fits in an int.
int power(int base, int exponent);

/// The system calls through which icon files reach the disk. Tests replace
/// them to inject failures and to count syncs.
struct IconSystemCalls {
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*syncfs)(int fd);
};

/// Makes the converter and sync_icons() use `calls`, or the system's own
/// calls when `calls` is null. `calls` must outlive its use. For tests.
void set_icon_system_calls(const IconSystemCalls* calls);
