// Taking Windows command lines and file names apart.
#include "input/command_line.h"

#include <cstring>

namespace {

// True when the name of `length` characters ends in a dot and three
// characters, the fourth character from the end being the dot.
bool dot_fourth_from_end(const char* name, std::size_t length) {
    return length >= 4 && name[length - 4] == '.';
}

// Copies `length` bytes of `from` into `to`, lower-cased, and terminates the
// copy. `to` must hold length + 1 bytes.
void copy_lower(char* to, const char* from, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        to[i] = ascii_lower(from[i]);
    }
    to[length] = '\0';
}

// True for every byte that /bin/sh treats as syntax inside an unquoted word,
// other than the backslash, the blank and the newline, which patch_slash
// handles on their own.
bool is_shell_special(char c) {
    return c != '\0' && std::strchr("|&;<>()$`\"'*?[]#~{}!\t", c) != nullptr;
}

// The bytes that patch_slash writes for one input byte; null-terminated,
// at most three bytes long.
const char* patched_form(char c, char (&scratch)[3]) {
    if (c == '\\') {
        return "\\\\";
    }
    if (c == '\n') {
        return "'\n'";
    }
    scratch[0] = '\\';
    scratch[1] = c;
    scratch[2] = '\0';
    if (is_shell_special(c)) {
        return scratch;
    }
    return scratch + 1;
}

}  // namespace

const char* get_executable_name(const char* command_line) {
    static char executable[kExecutableSize];
    executable[0] = '\0';
    if (command_line == nullptr || command_line[0] == '\0') {
        return executable;
    }
    const std::size_t word_length = std::strcspn(command_line, " ");
    std::size_t name_start = 0;
    for (std::size_t i = 0; i < word_length; ++i) {
        if (command_line[i] == '\\') {
            name_start = i + 1;
        }
    }
    const char* name = command_line + name_start;
    const std::size_t name_length = word_length - name_start;
    const bool complete = dot_fourth_from_end(name, name_length);
    const std::size_t result_length = name_length + (complete ? 0 : 4);
    if (result_length >= sizeof executable) {
        return nullptr;
    }
    copy_lower(executable, name, name_length);
    if (!complete) {
        std::memcpy(executable + name_length, ".exe", 5);
    }
    return executable;
}

const char* get_filename(const char* filename_or_command_line) {
    static char filename[kFilenameSize];
    filename[0] = '\0';
    const char* text = filename_or_command_line;
    if (text == nullptr || text[0] == '\0') {
        return filename;
    }
    const std::size_t length = std::strlen(text);
    std::size_t start = 0;
    for (std::size_t i = length - 1; i > 0; --i) {
        const char c = text[i - 1];
        if (c == '\\' || c == ' ') {
            start = i;
            break;
        }
    }
    if (length - start >= sizeof filename) {
        return nullptr;
    }
    copy_lower(filename, text + start, length - start);
    return filename;
}

const char* get_extension(const char* filename) {
    static char extension[kExtensionSize];
    extension[0] = '\0';
    if (has_extension(filename) == 1) {
        std::memcpy(extension, filename + std::strlen(filename) - 4, 5);
    }
    return extension;
}

int has_extension(const char* filename) {
    if (filename == nullptr) {
        return 0;
    }
    const std::size_t length = std::strlen(filename);
    return (length >= 5 && dot_fourth_from_end(filename, length)) ? 1 : 0;
}

const char* has_args(const char* command_line) {
    if (command_line == nullptr || command_line[0] == '\0') {
        return nullptr;
    }
    const char* at = std::strchr(command_line, ' ');
    if (at == nullptr) {
        at = std::strchr(command_line, '\t');
    }
    if (at == nullptr) {
        return nullptr;
    }
    return at + std::strspn(at, " \t");
}

const char* patch_slash(const char* text) {
    static char patched_str[kPatchedSize];
    patched_str[0] = '\0';
    if (text == nullptr) {
        return patched_str;
    }
    std::size_t out = 0;
    for (const char* in = text; *in != '\0'; ++in) {
        char scratch[3];
        const char* form = patched_form(*in, scratch);
        const std::size_t form_length = std::strlen(form);
        if (out + form_length >= sizeof patched_str) {
            // Whole or nothing: no part of a refused result is left behind.
            patched_str[0] = '\0';
            return nullptr;
        }
        std::memcpy(patched_str + out, form, form_length);
        out += form_length;
    }
    patched_str[out] = '\0';
    return patched_str;
}
