/*
 * Runs parse on commands that must pass and on commands that must be refused, and checks the
 * rebuilt argument vectors and command text. A round trip through patch_slash ties the reader to
 * the writer of such commands: what one escapes, the other must give back word for word.
 */
#include "input/open_command.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/command_line.h"

namespace {

using Words = std::vector<std::string>;

TEST(OpenCommand, SplitsTheWordsTheToolWrites) {
    struct Case {
        std::string command;
        Words argv;  // for the document "a b"
    };
    // The C++ literals double each backslash: four in the source are two in the command, which
    // parse reads as one.
    const Case cases[] = {
        {"zarn -s $FILE", {"zarn", "-s", "a b"}},
        {"zarn -s", {"zarn", "-s"}},
        {"zarn -s C:\\\\W\\\\WRITE.EXE $FILE", {"zarn", "-s", "C:\\W\\WRITE.EXE", "a b"}},
        {"zarn  -s\tx.exe   $FILE ", {"zarn", "-s", "x.exe", "a b"}},
        // A literal "$FILE" of the item's own command line is escaped: it stays.
        {"zarn -s x.exe \\$FILE $FILE", {"zarn", "-s", "x.exe", "$FILE", "a b"}},
        {"zarn -s a\\;b \\$\\(id\\) \\`x\\` \\| \\> \\'q\\'",
         {"zarn", "-s", "a;b", "$(id)", "`x`", "|", ">", "'q'"}},
        {"zarn -s a'\n'b", {"zarn", "-s", "a\nb"}},
        {"zarn -s 'x y' $FILE $FILE", {"zarn", "-s", "x y", "a b", "a b"}},
        {"zarn -s \\\t", {"zarn", "-s", "\t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        open_command::Parsed parsed;
        std::string error;
        // Must stop on failure, because `parsed` is unspecified after a refusal and arguments
        // would then read it.
        ASSERT_TRUE(open_command::parse(c.command, &parsed, &error)) << error;
        EXPECT_EQ(open_command::arguments(parsed, "a b"), c.argv);
    }
}

TEST(OpenCommand, RefusesAnythingButTheLauncherAndPlainWords) {
    // The entries up to the one with a NUL fail while the words are being split. From "zarn" on,
    // the splitting succeeds and the launcher check at the end of parse refuses them. The NUL
    // entry gives its length, 11, to keep the bytes from the NUL on.
    const std::string commands[] = {
        "zarn -s x.exe; touch PWN2 #",
        "zarn -s x.exe && id",
        "zarn -s x.exe | sh",
        "zarn -s x.exe > /tmp/out",
        "zarn -s x.exe < /etc/passwd",
        "zarn -s $(id)",
        "zarn -s `id`",
        "zarn -s $HOME",
        "zarn -s ${FILE}",
        "zarn -s $FILE.bak",
        "zarn -s x$FILE",
        "zarn -s \"$FILE\"",
        "zarn -s *.exe",
        "zarn -s ~/x.exe",
        "zarn -s x.exe\nid",
        "zarn -s x.exe &",
        "zarn -s (x)",
        "zarn -s 'unclosed",
        "zarn -s x\\",
        "zarn -s x\\\nid",
        std::string("zarn -s x\0y", 11),
        "zarn",
        "zarn -x",
        "zarnx -s x",
        "sh -c id",
        "$FILE -s x",
        "zarn $FILE",
        "",
        " ",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        open_command::Parsed parsed;
        std::string error;
        EXPECT_FALSE(open_command::parse(command, &parsed, &error));
        EXPECT_FALSE(error.empty());
        // Matters for the commands with a raw line break: the reason has to name that character,
        // not contain it.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// Whatever patch_slash makes of a text, the launcher gets back exactly the
// blank-separated words of that text, and the document stays one word.
TEST(OpenCommand, ReadsBackWhatPatchSlashWrites) {
    const std::string texts[] = {
        "C:\\WINDOWS\\WRITE.EXE /p",
        "a;b|c&d<e>f(g)h$i`j\"k'l*m?n[o]p#q~r{s}t!u\tv",
        "line\nbreak",
        "$FILE",
        "\\$FILE",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const char* patched = patch_slash(text.c_str());
        ASSERT_NE(patched, nullptr);
        open_command::Parsed parsed;
        std::string error;
        ASSERT_TRUE(
            open_command::parse(std::string("zarn -s ") + patched + " $FILE", &parsed, &error))
            << error;
        Words want = {"zarn", "-s"};
        size_t start = 0;
        while (start < text.size()) {
            // Splits at spaces only, so the tab and the line break in the texts are expected to
            // stay inside their words.
            size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            // An empty stretch between two spaces gives no word, as in parse.
            if (end > start) want.push_back(text.substr(start, end - start));
            // After the last word this is one past the size, which ends the loop.
            start = end + 1;
        }
        // The name holds a space, a quote and a substitution, yet must come back unchanged as one
        // word: arguments inserts it without parsing it again.
        want.push_back("$(touch PWNED)'.txt");
        EXPECT_EQ(open_command::arguments(parsed, "$(touch PWNED)'.txt"), want);
    }
}

TEST(OpenCommand, WithFileReplacesOnlyTheDocumentWords) {
    // The escaped word must survive with its backslash, and the double space shows that the text
    // between document words is copied, not rebuilt from the words.
    const std::string command = "zarn -s x.exe \\$FILE $FILE  $FILE";
    open_command::Parsed parsed;
    std::string error;
    ASSERT_TRUE(open_command::parse(command, &parsed, &error)) << error;
    EXPECT_EQ(open_command::with_file(command, parsed, "'d'"), "zarn -s x.exe \\$FILE 'd'  'd'");
}

}  // namespace
