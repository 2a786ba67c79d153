// Diagnostics for troubleshooting a run. With ZARNCE_DEBUG=1 in the
// environment, the tool writes one line per decision to standard error, each
// starting with "zarnce: ". Without it the tool stays silent, as its caller
// expects: only the usage line and the exit status ever speak.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/// Returns true when ZARNCE_DEBUG is "1". The environment is read on the first
/// call only; call it once before any signal handler may run.
inline bool debug_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("ZARNCE_DEBUG");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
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
