// Reading a stored open command ("zarn -s WORDS... $FILE") into the words
// that the launcher receives, without a shell.
//
// The tool writes an open command as the launcher words, then words made safe
// by patch_slash (command_line.h): a backslash takes the next character
// literally, single quotes take everything up to the next one literally, and
// a blank or tab ends a word. An unescaped word "$FILE" stands for the
// document. Anything else that a shell would read as syntax (an operator, a
// substitution, a redirection, a glob, a comment, a double quote, a line
// break) is refused, so a command that passes runs the launcher and nothing
// else, with the same words whether a shell reads it or not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace open_command {

/// The word that stands for the document in an open command.
inline constexpr std::string_view kFileWord = "$FILE";

/// A stored open command taken apart.
struct Parsed {
    std::vector<std::string> words;  // the words, quoting removed; a document word is "$FILE"
    std::vector<bool> is_file;       // per word: the unescaped document word
    /// Per document word, its place in the command text: [first, second).
    std::vector<std::pair<size_t, size_t>> file_spans;
};

/// Splits `command` into words by the quoting rules above. Returns true with
/// `*parsed` filled when the command is the launcher words "zarn" "-s"
/// followed only by plain words and document words; else false with a
/// one-line reason in `*error` (and `*parsed` unspecified).
bool parse(std::string_view command, Parsed* parsed, std::string* error);

/// Returns the argument vector that runs `parsed` for document `file`: its
/// words, each document word replaced by `file` as one whole word. The
/// first word is the launcher "zarn".
std::vector<std::string> arguments(const Parsed& parsed, const std::string& file);

/// Returns `command` (as parsed into `parsed`) with each document word
/// replaced by `quoted_file`, the rest of the text unchanged.
std::string with_file(std::string_view command, const Parsed& parsed,
                      const std::string& quoted_file);

}  // namespace open_command
