#include "input/printable.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(PrintableTest, EscapesWhatWouldBreakTheLine) {
    struct Case {
        std::string text, printed;
    };
    const std::vector<Case> cases = {
        {"Clock", "Clock"},
        {"", ""},
        {"Odd)]\n", "Odd)]\\n"},
        {"C:\\APPS\\EDIT.EXE", "C:\\\\APPS\\\\EDIT.EXE"},
        {std::string("a\0b\tc\x1b\x7f", 7), "a\\x00b\\tc\\x1b\\x7f"},
        {"\xc3\x9c \"q\" %s", "\xc3\x9c \"q\" %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(c.printed, printable(c.text).c_str());
    }
}

// The one rule of what a stored name may not hold: bytes below 0x20 and
// 0x7f; UTF-8 and the other punctuation are fine.
TEST(PrintableTest, ControlBytes) {
    struct Case {
        const char* what;
        std::string text;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"plain", "Clock-prog", false},
        {"empty", "", false},
        {"line end", "Notepad)]\n", true},
        {"DOS line end", "Notepad\r", true},
        {"tab", "a\tb", true},
        {"NUL", std::string("a\0b", 3), true},
        {"escape", "\x1b[31m", true},
        {"delete", "\x7f", true},
        {"UTF-8", "Br\u00fccke \"q\" %s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(holds_control_byte(c.text), c.holds);
    }
}

// A long text is cut at 1023 bytes, never inside an escape.
TEST(PrintableTest, CutsLongTextsWhole) {
    EXPECT_EQ(std::string(1023, 'x'), printable(std::string(5000, 'x')).c_str());
    EXPECT_EQ(std::string(1022, 'x'), printable(std::string(1022, 'x') + "\n").c_str());
}

}  // namespace
