// Outside texts made fit for one line of diagnostics.
#pragma once

#include <algorithm>
#include <string_view>

/// Returns true for a control byte: one below 0x20 (the line's end among
/// them) or 0x7f. No name that the tool stores may hold one, and printable()
/// writes each as an escape. Bytes of 0x80 and above (UTF-8) are no control
/// bytes.
constexpr bool is_control_byte(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

/// Returns true when `text` holds a control byte anywhere.
constexpr bool holds_control_byte(std::string_view text) noexcept {
    return std::any_of(text.begin(), text.end(), is_control_byte);
}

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
