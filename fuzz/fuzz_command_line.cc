// The command-line and file-name functions over arbitrary text. Beyond "no
// crash, no overrun", it checks what callers rely on:
//  - each result fits its buffer and is made of the input's characters;
//  - patch_slash's result, read by /bin/sh, gives back exactly the words of
//    the input (split at blanks). A model of sh's quoting checks every input;
//    the real /bin/sh checks every 16th one, so the model cannot drift.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input/command_line.h"

namespace {

using Words = std::vector<std::string>;

std::string lower(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The words that the launcher must receive: the input split at runs of blanks.
Words blank_words(const std::string& text) {
    Words words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// How sh reads `script` when it stands as the arguments of a simple command,
// for the only quoting patch_slash uses: a backslash takes the next character
// literally, single quotes take everything up to the next one literally, a
// blank ends a word. Returns nullopt when an unquoted character would mean
// something to sh (an operator, an expansion, a glob, a comment...).
std::optional<Words> sh_words(const std::string& script) {
    static const char kSyntax[] = "|&;<>()$`\"*?[]#~{}!\t\n";
    Words words;
    std::string word;
    bool in_word = false;
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == ' ') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '\\') {
            if (i + 1 == script.size() || script[i + 1] == '\n') return std::nullopt;
            word += script[++i];
            in_word = true;
        } else if (c == '\'') {
            const size_t close = script.find('\'', i + 1);
            if (close == std::string::npos) return std::nullopt;
            word += script.substr(i + 1, close - i - 1);
            i = close;
            in_word = true;
        } else if (std::strchr(kSyntax, c) != nullptr) {
            return std::nullopt;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

std::string show(const Words& words) {
    std::string out;
    for (const auto& w : words) out += "<" + w + ">";
    return out;
}

void check_patch_slash(const std::string& text) {
    static unsigned calls = 0;
    const char* patched = patch_slash(text.c_str());
    if (patched == nullptr) return;  // refused as too long: nothing to run
    const std::string script = patched;
    FUZZ_CHECK(script.size() < static_cast<size_t>(kPatchedSize), "patch_slash overflows its buffer");
    const Words want = blank_words(text);
    const std::optional<Words> model = sh_words(script);
    FUZZ_CHECK(model.has_value(), "patch_slash left sh syntax unquoted: " + script);
    FUZZ_CHECK(*model == want, "sh would split " + script + " into " + show(*model) + ", not " + show(want));
    if (calls++ % 16 == 0) {
        const std::optional<Words> real = fuzz::real_sh_words(script);
        FUZZ_CHECK(real.has_value(), "/bin/sh failed on " + script);
        FUZZ_CHECK(*real == want, "/bin/sh split " + script + " into " + show(*real) + ", not " + show(want));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The functions take C strings: the input ends at its first NUL byte.
    const std::string text(fuzz::as_text(data, size).substr(0, strnlen(reinterpret_cast<const char*>(data), size)));
    const std::string low = lower(text);

    if (const char* exe = get_executable_name(text.c_str())) {
        const std::string name = exe;
        FUZZ_CHECK(name.size() < static_cast<size_t>(kExecutableSize), "executable name too long");
        FUZZ_CHECK(name == lower(name), "executable name not lower-cased");
        FUZZ_CHECK(name.find_first_of(" \\") == std::string::npos, "executable name holds a blank or backslash");
        FUZZ_CHECK(text.empty() || (name.size() >= 4 && name[name.size() - 4] == '.'), "executable name lacks an extension");
    }
    if (const char* file = get_filename(text.c_str())) {
        const std::string name = file;
        FUZZ_CHECK(name.size() < static_cast<size_t>(kFilenameSize), "file name too long");
        FUZZ_CHECK(ends_with(low, name), "file name is not the end of the input");
        FUZZ_CHECK(name.size() <= 1 || name.substr(0, name.size() - 1).find_first_of(" \\") == std::string::npos,
                   "file name holds a separator before its last character");
    }
    const std::string extension = get_extension(text.c_str());
    FUZZ_CHECK(extension.empty() || (extension.size() == 4 && extension[0] == '.' && ends_with(text, extension)),
               "extension is not the input's last four characters");
    FUZZ_CHECK(has_extension(text.c_str()) == (extension.empty() ? 0 : 1), "has_extension disagrees with get_extension");
    if (const char* args = has_args(text.c_str())) {
        FUZZ_CHECK(args >= text.c_str() && args <= text.c_str() + text.size(), "arguments point outside the input");
    }
    check_patch_slash(text);
    return 0;
}
