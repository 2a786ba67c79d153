#include "desktop_entry.h"

#include <cstdint>
#include <cstdio>

namespace desktop_entry {

namespace {

// Keeps the bytes that `keep` accepts and writes every other one as "_XX".
template <class Keep>
std::string escape_bytes(std::string_view text, Keep keep) {
    std::string out;
    for (unsigned char c : text) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", c);
            out += hex;
        }
    }
    return out;
}

bool lower_digit_or_dash(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string id_name(std::string_view type_name) {
    return escape_bytes(type_name, [](unsigned char c) {
        return lower_digit_or_dash(c) || (c >= 'A' && c <= 'Z');
    });
}

std::string bounded_id_name(std::string_view type_name, size_t max) {
    std::string whole = id_name(type_name);
    if (whole.size() <= max) return whole;
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : type_name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char tail[19];
    std::snprintf(tail, sizeof tail, "_z%016llx", static_cast<unsigned long long>(hash));
    return whole.substr(0, max - 18) + tail;
}

std::string lower_case_name(std::string_view text) {
    return escape_bytes(text, lower_digit_or_dash);
}

bool printable_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t more;
        unsigned min;
        unsigned code;
        if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= text.size()) return false;
        for (size_t k = 1; k <= more; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates, beyond Unicode and the C1 controls are refused.
        if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        if (code >= 0x80 && code < 0xA0) return false;
        i += more + 1;
    }
    return true;
}

std::string escape_value(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescape_value(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[i + 1]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\';
            continue;
        }
        ++i;
    }
    return out;
}

std::string exec_argument(std::string_view arg) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
    std::string out;
    if (quote) out += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
        if (c == '%') out += '%';
    }
    if (quote) out += '"';
    return out;
}

std::string application_text(const Application& app) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + escape_value(app.name) + "\n";
    text += "Comment=" + escape_value(app.comment) + "\n";
    text += "Exec=" + escape_value(app.exec) + "\n";
    text += "Icon=" + app.icon + "\nTerminal=false\n";
    if (!app.categories.empty()) text += "Categories=" + app.categories + "\n";
    if (app.no_display) text += "NoDisplay=true\n";
    if (!app.mime_types.empty()) {
        text += "MimeType=";
        for (const auto& m : app.mime_types) text += m + ";";
        text += "\n";
    }
    for (const auto& line : app.extra_lines) text += line + "\n";
    return text;
}

}  // namespace desktop_entry
