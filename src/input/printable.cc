// Outside texts made fit for one line of diagnostics.
#include "input/printable.h"

#include <cstdio>
#include <cstring>

Printable printable(std::string_view text) noexcept {
    Printable out;
    std::size_t used = 0;
    // One byte is kept back for the terminating NUL, which leaves 1023 of 1024.
    const std::size_t room = sizeof out.text - 1;
    for (char c : text) {
        // Room enough for the longest escape, such as "\x1b": four characters and a NUL.
        char escape[8] = {c, '\0'};
        if (c == '\n') {
            std::strcpy(escape, "\\n");
        } else if (c == '\t') {
            std::strcpy(escape, "\\t");
        } else if (c == '\\') {
            std::strcpy(escape, "\\\\");
        } else if (is_control_byte(c)) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
        }
        const std::size_t length = std::strlen(escape);
        // Stops before an escape that would not fit whole: at 1022 bytes used, the two characters
        // of "\n" are left out.
        if (used + length > room) break;
        std::memcpy(out.text + used, escape, length);
        used += length;
    }
    out.text[used] = '\0';
    return out;
}
