/*
 * Checks the word functions against tables of inputs and wanted texts, then chains program_name
 * into document_comment to check the combined result. The tables cover the edges: nothing left of
 * a name, mixed case, accented letters, stacked suffixes, an empty program or extension. The tests
 * share no state, and the checks in their loops are non-fatal and report the input, so one run
 * shows each row that fails.
 */
#include "words.h"

#include <gtest/gtest.h>

namespace {

TEST(Words, ProgramNames) {
    struct Case {
        const char* program;
        const char* want;
    };
    // The bytes of "É" are not ASCII letters, so "ÉCRAN" counts as all capitals and just its
    // "CRAN" is lowered. In "2FAST" the first character is the digit, so no letter is raised and
    // the result is "2fast".
    const Case cases[] = {
        {"write.exe", "Write"},
        {"WRITE.EXE", "Write"},
        {"notepad.exe", "Notepad"},
        {"C:\\WINDOWS\\CLOCK.EXE", "Clock"},
        {"C:\\\\APPS\\\\EDIT.EXE", "Edit"},  // as an open command holds it
        {"/opt/win/pbrush.exe", "Pbrush"},
        {"WinWord.exe", "WinWord"},
        {"setup.com", "Setup"},
        {"RUN.BAT", "Run"},
        {"dosapp.pif", "Dosapp"},
        {"calc", "Calc"},
        {"readme.txt", "Readme.txt"},
        {"my.app.exe", "My.app"},
        {"2fast.exe", "2fast"},
        {"2FAST.EXE", "2fast"},
        {"écran.exe", "écran"},
        {"ÉCRAN.EXE", "Écran"},
        {".exe", ""},
        {"", ""},
        {"C:\\", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(words::program_name(c.program), c.want) << c.program;
}

TEST(Words, ItemNamesKeepWhatTheUserGave) {
    struct Case {
        const char* type;
        const char* want;
    };
    // "Notes-prog-file" loses only its last suffix, because item_name returns at the first match;
    // "-prog" stays whole because nothing would be left of it.
    const Case cases[] = {
        {"Clock-prog", "Clock"},
        {"Letter-file", "Letter"},
        {"My file-file", "My file"},
        {"clock a-prog", "clock a"},
        {"Paint", "Paint"},
        {"-prog", "-prog"},
        {"Notes-prog-file", "Notes-prog"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(words::item_name(c.type), c.want) << c.type;
}

TEST(Words, DocumentNamesAndComments) {
    EXPECT_EQ(words::document_name("Write"), "Write document");
    EXPECT_EQ(words::document_name(""), "Windows document");
    EXPECT_EQ(words::document_comment("Write", "wri"), "Write document (.wri)");
    EXPECT_EQ(words::document_comment("Cardfile", "crd"), "Cardfile document (.crd)");
    EXPECT_EQ(words::document_comment("", "xyz"), "Windows document (.xyz)");
    EXPECT_EQ(words::document_comment("Letter", ""), "Letter document");
    EXPECT_EQ(words::kProgramComment, "Windows program");
}

TEST(Words, AnEntryThatOpensDocumentsIsNamedAfterItsProgram) {
    struct Case {
        const char* program;
        std::vector<std::string> extensions;
        const char* name;
        const char* comment;
    };
    const Case cases[] = {
        {"Cardfile", {"crd"}, "Cardfile", "Opens Cardfile documents (.crd)"},
        {"Notepad", {"txt", "ini"}, "Notepad", "Opens Notepad documents (.txt, .ini)"},
        {"Write", {}, "Write", "Opens Write documents"},
        {"", {"xyz"}, "Windows program", "Opens Windows documents (.xyz)"},
    };
    for (const Case& c : cases) {
        // Names the row for both checks below, which carry no message of their own.
        SCOPED_TRACE(c.program);
        EXPECT_EQ(words::opener_name(c.program), c.name);
        EXPECT_EQ(words::opener_comment(c.program, c.extensions), c.comment);
    }
}

TEST(Words, NoInternalIdReachesAName) {
    // What the example registers: the type ids never show.
    for (const char* type : {"Clock-prog", "Letter-file"}) {
        std::string name = words::item_name(type);
        EXPECT_EQ(name.find("-prog"), std::string::npos) << type;
        EXPECT_EQ(name.find("-file"), std::string::npos) << type;
    }
    // Each name passes through program_name first, so ".exe" is gone before the document words are
    // added: "write.exe" ends as "Write document (.x)".
    for (const char* program : {"calendar.exe", "cardfile.exe", "write.exe", "recorder.exe"}) {
        std::string doc = words::document_comment(words::program_name(program), "x");
        EXPECT_EQ(doc.find("-file"), std::string::npos) << program;
        EXPECT_EQ(doc.find(".exe"), std::string::npos) << program;
    }
}

}  // namespace
