// Taking Windows command lines and file names apart.
//
// The four text functions return a buffer owned by the function: it lives
// until the process ends and is overwritten by that function's next call.
// Results of different functions never share storage. Letters are ASCII
// letters; only the backslash, the blank, the tab (has_args only) and the dot
// mean anything here.
//
// Capacity: a result that would not fit its buffer is refused, never cut
// short: the function returns null. A shortened name or command would bind or
// run something other than what the input named. A null or empty argument is
// not refused: it yields the function's empty result.
#pragma once

/// Returns `c` lower-cased when it is an ASCII capital A to Z, else `c`
/// unchanged, whatever the locale.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Capacities of the result buffers, terminating NUL included.
inline constexpr int kExecutableSize = 64;
inline constexpr int kFilenameSize = 64;
inline constexpr int kExtensionSize = 5;
inline constexpr int kPatchedSize = 256;

/// Returns the program file name that `command_line` runs: the text before
/// the first blank, after its last backslash, lower-cased, with ".exe"
/// appended unless it has at least 4 characters and its fourth character from
/// the end is a dot. Empty for a null or empty argument; ".exe" when the name
/// is empty. Null when the result would exceed 63 characters.
const char* get_executable_name(const char* command_line);

/// Returns the last component of `command_line`: what follows the last
/// backslash or blank found searching backwards from the character before the
/// last one (the last character always belongs to it), lower-cased. Empty for
/// a null or empty argument. Null when the result would exceed 63 characters.
const char* get_filename(const char* filename_or_command_line);

/// Returns the extension of `filename`: its last four characters, case kept,
/// when it has at least 5 characters and the fourth from the end is a dot;
/// else the empty text. Never null.
const char* get_extension(const char* filename);

/// Returns 1 when `filename` has an extension in the sense of get_extension,
/// else 0 (also for null or empty).
int has_extension(const char* filename);

/// Returns a pointer into `command_line` at its first argument: after the
/// first blank (or, only when there is no blank, the first tab) and every
/// blank and tab that follow; it points at the terminating NUL when nothing
/// else follows. Null when the argument is null, empty, or holds neither.
const char* has_args(const char* command_line);

/// Returns `text` made safe to stand as words of a command that the desktop
/// runs with /bin/sh -c: every backslash is doubled, every other character
/// that sh treats as syntax ( | & ; < > ( ) $ ` " ' * ? [ ] # ~ { } ! and the
/// tab) gets a backslash before it, and a newline is written as '<newline>'
/// (in single quotes). The blank stays a blank. So sh hands the launcher
/// exactly the words of `text`, and a text without such characters comes
/// back with only its backslashes doubled. Empty for a null or empty argument.
/// Null when the result would exceed 255 characters.
const char* patch_slash(const char* text);
