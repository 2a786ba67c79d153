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

// A long text is cut at 1023 bytes, never inside an escape.
TEST(PrintableTest, CutsLongTextsWhole) {
    EXPECT_EQ(std::string(1023, 'x'), printable(std::string(5000, 'x')).c_str());
    EXPECT_EQ(std::string(1022, 'x'), printable(std::string(1022, 'x') + "\n").c_str());
}

}  // namespace
