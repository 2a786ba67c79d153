// The reader of stored open commands over arbitrary text. The input is a
// command, a NUL byte, and a document name. Whatever the bytes:
//  - a command that passes runs the launcher: its words start "zarn" "-s";
//  - the document never adds or splits a word: the argument vector has one
//    word per word of the command, each document word replaced by the whole
//    document name and every other word unchanged;
//  - what `cedb open` prints (the command with the document quoted for the
//    shell), read by the real /bin/sh (every 16th input), gives exactly the
//    argument vector that `cedb open --run` executes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input/open_command.h"
#include "open.h"

namespace {

using Words = std::vector<std::string>;

std::string show(const Words& words) {
    std::string out;
    for (const auto& w : words) out += "<" + w + ">";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned calls = 0;
    const std::string_view input = fuzz::as_text(data, size);
    const size_t nul = input.find('\0');
    const std::string command(input.substr(0, nul));
    std::string document;
    if (nul != std::string_view::npos) {
        document = std::string(input.substr(nul + 1));
        document = document.substr(0, strnlen(document.c_str(), document.size()));
    }
    open_command::Parsed parsed;
    std::string error;
    if (!open_command::parse(command, &parsed, &error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos,
                   "a refusal without a one-line reason");
        return 0;
    }
    FUZZ_CHECK(parsed.words.size() == parsed.is_file.size(), "a word without its kind");
    FUZZ_CHECK(parsed.words.size() >= 2 && parsed.words[0] == "zarn" && parsed.words[1] == "-s" &&
                   !parsed.is_file[0] && !parsed.is_file[1],
               "a command that does not start with the launcher passed: " + command);
    const Words argv = open_command::arguments(parsed, document);
    FUZZ_CHECK(argv.size() == parsed.words.size(), "the document added or removed a word");
    size_t files = 0;
    for (size_t i = 0; i < argv.size(); ++i) {
        FUZZ_CHECK(argv[i].find('\0') == std::string::npos, "a word holds a NUL byte");
        if (parsed.is_file[i]) {
            ++files;
            FUZZ_CHECK(argv[i] == document, "the document is not one whole word");
        } else {
            FUZZ_CHECK(argv[i] == parsed.words[i], "a word changed with the document");
        }
    }
    FUZZ_CHECK(files == parsed.file_spans.size(), "document words and their places disagree");
    const std::string printed =
        calls++ % 16 == 0 ? open_command::with_file(command, parsed, cedb::shell_quote(document))
                          : std::string();
    // The script goes to /bin/sh as one argument, which the kernel takes up
    // to 128 KiB: a longer one (a long document in many places) cannot be
    // asked about.
    if (!printed.empty() && printed.size() < 100 * 1024) {
        const auto real = fuzz::real_sh_words(printed);
        FUZZ_CHECK(real.has_value(), "/bin/sh failed on " + printed);
        FUZZ_CHECK(*real == argv,
                   "/bin/sh split " + printed + " into " + show(*real) + ", not " + show(argv));
    }
    return 0;
}
