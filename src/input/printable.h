// Outside texts made fit for one line of diagnostics.
#pragma once

#include <string_view>

/// A text escaped for one diagnostic line, NUL-terminated; as long as a
/// diagnostic line may be.
struct Printable {
    char text[1024];
    const char* c_str() const noexcept { return text; }
};

/// Returns `text` with the backslash and every control byte written as a C
/// escape ("\\", "\n", "\t", "\x1b"), so that it stays on one line; other
/// bytes are kept. A result longer than 1023 bytes is cut short. Allocates
/// nothing.
Printable printable(std::string_view text) noexcept;
