// Outside texts made fit for one line of diagnostics.
#include "input/printable.h"

#include <cstdio>
#include <cstring>

Printable printable(std::string_view text) noexcept {
    Printable out;
    std::size_t used = 0;
    const std::size_t room = sizeof out.text - 1;
    for (char c : text) {
        char escape[8] = {c, '\0'};
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            std::strcpy(escape, "\\n");
        } else if (c == '\t') {
            std::strcpy(escape, "\\t");
        } else if (c == '\\') {
            std::strcpy(escape, "\\\\");
        } else if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
        }
        const std::size_t length = std::strlen(escape);
        if (used + length > room) break;
        std::memcpy(out.text + used, escape, length);
        used += length;
    }
    out.text[used] = '\0';
    return out;
}
