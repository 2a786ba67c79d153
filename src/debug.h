// Diagnostics for troubleshooting a run. With ZARNCE_DEBUG set to a true
// word in the environment, the tool writes one line per decision to standard
// error, each starting with "zarnce: ". Without it the tool stays silent, as
// its caller expects: only the usage line and the exit status ever speak.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

/// Returns whether the value `value` of ZARNCE_DEBUG turns diagnostics on:
/// false for null (unset), "" and the false words "0", "no", "false", "off";
/// true for every other value, the true words "1", "yes", "true", "on" among
/// them. Words compare regardless of ASCII case.
inline bool debug_wanted(const char* value) {
    if (value == nullptr || value[0] == '\0') return false;
    for (const char* word : {"0", "no", "false", "off"}) {
        std::size_t i = 0;
        while (value[i] != '\0' && word[i] != '\0') {
            const char c = value[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) break;
            ++i;
        }
        if (value[i] == '\0' && word[i] == '\0') return false;
    }
    return true;
}

/// Returns debug_wanted(ZARNCE_DEBUG). The environment is read on the first
/// call only; call it once before any signal handler may run.
inline bool debug_enabled() {
    static const bool enabled = debug_wanted(std::getenv("ZARNCE_DEBUG"));
    return enabled;
}

/// When debug_enabled(), writes "zarnce: ", the printf-formatted text and a
/// newline to standard error with one write (a line longer than 1023 bytes
/// is cut short). Otherwise does nothing. Not for the signal path.
__attribute__((format(printf, 1, 2))) inline void debug_log(const char* format, ...) {
    if (!debug_enabled()) return;
    char line[1024];
    int n = std::snprintf(line, sizeof line, "zarnce: ");
    va_list args;
    va_start(args, format);
    const int body = std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
    va_end(args);
    if (body < 0) return;
    n += body;
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    // Best effort: a diagnostic that cannot be written changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, static_cast<size_t>(n));
}
