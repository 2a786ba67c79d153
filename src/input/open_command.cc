/*
 * Takes a command text apart by a small subset of shell quoting and puts it together again with a
 * document filled in. parse comes first; its result feeds arguments, which substitutes whole
 * words, and with_file, which splices by byte offsets and so needs the very text that was parsed.
 */
#include "input/open_command.h"

#include <cstring>

namespace open_command {
namespace {

// The characters that mean something to a shell when they stand unquoted in
// a word; the tool's own commands escape every one of them.
bool is_shell_syntax(char c) {
    // strchr also finds the terminating NUL of its list, so without the first test a NUL byte
    // would count as syntax.
    return c != '\0' && std::strchr("|&;<>()$`\"*?[]#~{}!\n", c) != nullptr;
}

// Names `c` for a message.
std::string describe(char c) {
    if (c == '\n') return "a line break";
    if (c == '\0') return "a NUL byte";
    return std::string("'") + c + "'";
}

// Returns false in every case, so that parse can set the reason and fail in one statement.
bool refuse(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

}  // namespace

bool parse(std::string_view command, Parsed* parsed, std::string* error) {
    *parsed = Parsed{};
    size_t i = 0;
    while (i < command.size()) {
        if (command[i] == ' ' || command[i] == '\t') {
            ++i;
            continue;
        }
        const size_t start = i;
        size_t end = command.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = command.size();
        // Compares the raw text before quoting is removed: "\$FILE" differs and becomes an
        // ordinary word, while "$FILE.bak" goes on to the loop below and is refused at its "$".
        if (command.substr(start, end - start) == kFileWord) {
            parsed->words.emplace_back(kFileWord);
            parsed->is_file.push_back(true);
            parsed->file_spans.emplace_back(start, end);
            i = end;
            continue;
        }
        std::string word;
        while (i < command.size() && command[i] != ' ' && command[i] != '\t') {
            const char c = command[i];
            if (c == '\\') {
                if (i + 1 == command.size()) return refuse(error, "it ends in a lone backslash");
                const char next = command[i + 1];
                // A shell drops a backslash together with a following line break, so taking the
                // break literally would give other words than a shell does.
                if (next == '\n' || next == '\0')
                    return refuse(error, "it holds a backslash before " + describe(next));
                word += next;
                i += 2;
            } else if (c == '\'') {
                const size_t close = command.find('\'', i + 1);
                if (close == std::string_view::npos) return refuse(error, "a quote is not closed");
                // Blanks in quotes are skipped over here and do not end the word. A NUL in quotes
                // also gets in, and is caught once the word is complete.
                word.append(command.substr(i + 1, close - i - 1));
                i = close + 1;
            } else if (c == '\0' || is_shell_syntax(c)) {
                return refuse(error, "it holds " + describe(c) + " outside quotes");
            } else {
                word += c;
                ++i;
            }
        }
        if (word.find('\0') != std::string::npos) return refuse(error, "it holds a NUL byte");
        parsed->words.push_back(std::move(word));
        parsed->is_file.push_back(false);
    }
    // The size test must stay first: it guards the indexing after it.
    if (parsed->words.size() < 2 || parsed->is_file[0] || parsed->is_file[1] ||
        parsed->words[0] != "zarn" || parsed->words[1] != "-s")
        return refuse(error, "it does not start with the launcher zarn -s");
    return true;
}

std::vector<std::string> arguments(const Parsed& parsed, const std::string& file) {
    std::vector<std::string> argv;
    argv.reserve(parsed.words.size());
    for (size_t i = 0; i < parsed.words.size(); ++i)
        argv.push_back(parsed.is_file[i] ? file : parsed.words[i]);
    return argv;
}

std::string with_file(std::string_view command, const Parsed& parsed,
                      const std::string& quoted_file) {
    std::string out;
    size_t from = 0;
    // parse records the spans from left to right without overlap, so `from` only moves forward.
    // For "zarn -s $FILE" the span is [8, 13): eight characters are copied, then `quoted_file`,
    // then an empty rest.
    for (const auto& [start, end] : parsed.file_spans) {
        out.append(command.substr(from, start - from));
        out += quoted_file;
        from = end;
    }
    out.append(command.substr(from));
    return out;
}

}  // namespace open_command
