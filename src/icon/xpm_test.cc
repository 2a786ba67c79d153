/*
 * Checks the XPM converter end to end: image texts are written below a temporary home, converted,
 * and the icon's bytes compared with text built by header() and row_line(). Tables of cases run
 * through run_cases() and convert_bytes(), which first puts "OLD" at the icon path so that a
 * refusal shows as unchanged content. Disk errors, sync counts and a signal during a write are
 * simulated through g_seam, process-wide state that ScopedSeam resets, so a test sets its fields
 * after creating the ScopedSeam. Diagnostics are matched in child processes, and bin2hex() and
 * power() are called directly.
 */
#include "icon/xpm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "handles.h"
#include "testutil.h"

namespace {

// Marks an expected icon file that must not exist after the call.
const char kAbsent[] = "<absent>";

// `height` is the number stated in the values line, not a count of rows: the image "32 32 2 1"
// with two rows still expects Height=32 above two row lines.
std::string header(int width, int height) {
    return "/* Format_version=1, Width=" + std::to_string(width) +
           ", Height=" + std::to_string(height) + ", Depth=1, Valid_bits_per_item=16\n*/\n";
}

// Each argument is the four hexadecimal digits of sixteen pixels, so the line is 17 characters
// long with its tab and newline. The tests that need a large icon rely on that length.
std::string row_line(const std::string& first, const std::string& second) {
    return "\t0x" + first + ", 0x" + second + ",\n";
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// An XPM image as the environment writes it: comment line, declaration,
// quoted values line, quoted colour lines, quoted rows, closing "};".
std::string xpm(const std::string& values, const std::vector<std::string>& colours,
                const std::vector<std::string>& rows) {
    // The declaration begins with a letter, so the search for the values line passes over it. The
    // numbers in `values` are not compared with the sizes of the vectors, which lets a case
    // announce 32 rows and supply two, or announce three colours to be refused.
    std::string out = "/* XPM */\nstatic char *icon[] = {\n\"" + values + "\",\n";
    for (const auto& c : colours) out += "\"" + c + "\",\n";
    for (const auto& r : rows) out += "\"" + r + "\",\n";
    return out + "};\n";
}

// Both texts begin with a digit, just as a values line does. They count as colour lines because
// they follow the real values line; where that one does not start with a digit, the first of these
// is taken in its place.
const std::vector<std::string> kTwoColours = {"0 c #000000", "1 c #FFFFFF"};

std::vector<std::string> rows_of(const std::string& row, int n) {
    return std::vector<std::string>(n, row);
}

// Runs the converter on `xpm_bytes` in a fresh HOME. The icon file starts
// out holding "OLD" so that "untouched" shows; returns its final content or
// kAbsent.
struct Outcome {
    int result;
    std::string icon;
};

Outcome convert_bytes(const std::string& xpm_bytes, bool icon_exists = true) {
    testutil::TempHome home;
    const std::string xpm_path = home.path("in.xpm");
    const std::string icon_path = home.path(".cetables/Clock.icon");
    testutil::write_file(xpm_path, xpm_bytes);
    // With `icon_exists` false the icon path stays empty, and a refused conversion then yields
    // kAbsent instead of "OLD".
    if (icon_exists) testutil::write_file(icon_path, "OLD");
    Outcome out;
    out.result = convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str());
    // The content is read while `home` is still in scope; the caller receives the bytes and never
    // a path into the temporary directory.
    out.icon = testutil::exists(icon_path) ? testutil::read_file(icon_path) : kAbsent;
    return out;
}

// The sorted names in directory `dir`, or none when it cannot be read.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // Passing `ec` turns a directory that cannot be opened into an empty range instead of an
    // exception, so a missing directory and an empty one give the same result.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    // The order of directory entries is unspecified; sorting lets two listings be compared as
    // vectors.
    std::sort(names.begin(), names.end());
    return names;
}

// What the system-call seam does in a test: counts writes and syncs, fails
// writes after a number of them, fails syncs, and runs a hook before each
// write.
struct SeamState {
    // Counts the writes handed on to the system. A write that the seam fails is not included.
    int writes = 0;
    int writes_before_failure = -1;  // -1: never fail
    int syncs = 0;
    bool sync_fails = false;
    // Takes no argument and returns nothing, so a hook exchanges data with its test through
    // globals such as g_watched_dir and g_temp_seen.
    void (*on_write)() = nullptr;
};
SeamState g_seam;

ssize_t seam_write(int fd, const void* buffer, size_t count) {
    // The hook runs before the failure check and before any byte is written, so it sees the disk
    // as it is when the converter has decided to write but has not yet done so.
    if (g_seam.on_write != nullptr) g_seam.on_write();
    // Zero is a resting state: once the countdown arrives here, each later write fails too, as on
    // a disk that stays full.
    if (g_seam.writes_before_failure == 0) {
        errno = ENOSPC;
        return -1;
    }
    // A value of 1 lets the first write through, drops to 0 and fails the second. The default -1
    // is neither zero nor positive, so it is left alone and no write fails.
    if (g_seam.writes_before_failure > 0) --g_seam.writes_before_failure;
    ++g_seam.writes;
    return ::write(fd, buffer, count);
}

// Counts instead of syncing: tests need no real flush of the disk.
int seam_syncfs(int) {
    // Counted before the failure check, so a sync that fails is included in the number; the sync
    // tests depend on this to show that a failed sync was attempted once.
    ++g_seam.syncs;
    if (g_seam.sync_fails) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// Has static storage because the converter keeps using the table after set_icon_system_calls()
// returns, until another one is installed.
const IconSystemCalls kSeamCalls = {seam_write, seam_syncfs};

// Installs the seam with a fresh state for its lifetime; icons written
// before or during it are forgotten without a real sync.
class ScopedSeam {
public:
    // The order matters. The fake calls go in first so that forgetting earlier icons reaches no
    // real disk, and the state is reset last so that the sync this may count does not show up in
    // the test's own numbers.
    ScopedSeam() {
        set_icon_system_calls(&kSeamCalls);
        sync_icons();
        g_seam = SeamState{};
    }
    // Icons the test left unsynced are dropped while the fake calls are still installed; after the
    // switch back to the system's calls, the next sync_icons() would flush for them. Clearing
    // `sync_fails` first keeps that last call from failing.
    ~ScopedSeam() {
        g_seam.sync_fails = false;
        sync_icons();
        set_icon_system_calls(nullptr);
    }
    // A copy would bring a second destructor, which would put the system's calls back while the
    // first object still stands for an installed seam.
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;
};

// For a refused image `result` is 0 and `icon` is "OLD", the content that convert_bytes() planted.
struct Case {
    const char* name;
    std::string xpm;
    int result;
    std::string icon;
};

// Each case gets a temporary home of its own through convert_bytes(), so the order of cases does
// not matter. The checks are non-fatal, and the trace names the case that a failure belongs to.
void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = convert_bytes(c.xpm);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.icon, c.icon);
    }
}

// Four pixels make one digit with the leftmost as the highest bit. In the bit order case 1000 0100
// 0010 0001 gives 8421 and 1100 1010 0110 1111 gives CA6F, so a swap of bits, digits or items
// would show. "X..." is 0111, hence 7, as the dots count as set.
TEST(ConvertXpmToIcon, PixelRows) {
    const std::string zeros = repeat("0", 32);
    run_cases({
        {"all clear 32x32", xpm("32 32 2 1", kTwoColours, rows_of(zeros, 32)), 1,
         header(32, 32) + repeat(row_line("0000", "0000"), 32)},
        {"sixteen 1 then sixteen 0",
         xpm("32 1 2 1", kTwoColours, {repeat("1", 16) + repeat("0", 16)}), 1,
         header(32, 1) + row_line("FFFF", "0000")},
        {"0101 repeated", xpm("32 1 2 1", kTwoColours, {repeat("0101", 8)}), 1,
         header(32, 1) + row_line("5555", "5555")},
        {"dots", xpm("32 1 2 1", kTwoColours, {repeat(".", 32)}), 1,
         header(32, 1) + row_line("FFFF", "FFFF")},
        {"blanks", xpm("32 1 2 1", kTwoColours, {repeat(" ", 32)}), 1,
         header(32, 1) + row_line("FFFF", "FFFF")},
        {"X", xpm("32 1 2 1", kTwoColours, {repeat("X", 32)}), 1,
         header(32, 1) + row_line("0000", "0000")},
        {"bit order within and across digits",
         xpm("32 1 2 1", kTwoColours, {"10000100001000011100101001101111"}), 1,
         header(32, 1) + row_line("8421", "CA6F")},
        {"X and dots", xpm("32 1 2 1", kTwoColours, {repeat("X...", 8)}), 1,
         header(32, 1) + row_line("7777", "7777")},
        {"rows in file order",
         xpm("32 3 2 1", kTwoColours, {zeros, repeat("1", 32), repeat("0011", 8)}), 1,
         header(32, 3) + row_line("0000", "0000") + row_line("FFFF", "FFFF") +
             row_line("3333", "3333")},
    });
}

// A row is recognised by its length alone, and the stated height neither limits nor demands rows.
// An image can therefore convert successfully to a bare header: with two characters per pixel the
// rows are 64 long against a width of 32, so none of them qualifies.
TEST(ConvertXpmToIcon, ImageLayout) {
    // Used as colour lines too: two lines of 32 ones look exactly like rows, and just the skipping
    // by colour count keeps them out of the icon.
    const std::string ones = repeat("1", 32);
    const std::string one_row = header(32, 1) + row_line("FFFF", "FFFF");
    run_cases({
        {"values line beginning with a blank is passed over",
         "/* XPM */\n\" 8 8 2 1\",\n\"32 1 2 1\",\n\"a\",\n\"b\",\n\"" + ones + "\",\n", 1,
         one_row},
        {"zero colours skip no line", xpm("32 1 0 1", {}, {ones}), 1, one_row},
        {"negative colours skip no line", xpm("32 1 -5 1", {}, {ones}), 1, one_row},
        {"colour lines are skipped whatever their length",
         xpm("32 1 2 1", {ones, ones}, {repeat("0", 32)}), 1,
         header(32, 1) + row_line("0000", "0000")},
        {"comments between colour lines and rows are not counted",
         "/* XPM */\n\"32 2 2 1\",\n/* colours */\n\"0 c #000\",\n/* more */\n\"1 c #fff\",\n"
         "/* pixels */\n\"" +
             ones + "\",\n/* between rows */\n\"" + ones + "\",\n};\n",
         1, header(32, 2) + repeat(row_line("FFFF", "FFFF"), 2)},
        {"more rows than the height", xpm("32 1 2 1", kTwoColours, rows_of(ones, 3)), 1,
         header(32, 1) + repeat(row_line("FFFF", "FFFF"), 3)},
        {"fewer rows than the height", xpm("32 32 2 1", kTwoColours, rows_of(ones, 2)), 1,
         header(32, 32) + repeat(row_line("FFFF", "FFFF"), 2)},
        {"rows of other lengths and an unclosed row are left out",
         "/* XPM */\n\"32 1 2 1\",\n\"a\",\n\"b\",\n\"" + repeat("1", 31) + "\",\n\"" + ones +
             "\n\"" + repeat("0", 33) + "\",\n\"" + ones + "\",\n};\n",
         1, one_row},
        {"two characters per pixel convert no row",
         xpm("32 32 2 2", {"00 c #000", "11 c #fff"}, rows_of(repeat("0", 64), 32)), 1,
         header(32, 32)},
        {"unquoted values line and rows", "! XPM2\n32 1 2 1\n0 c #000\n1 c #fff\n" + ones, 1,
         one_row},
        {"text after the fourth value is ignored", xpm("32 1 2 1 0 0 XPMEXT", kTwoColours, {ones}),
         1, one_row},
        {"input ends within the colour lines", "/* XPM */\n\"32 1 2 1\",\n\"a\",\n", 1,
         header(32, 1)},
        {"XPM anywhere in the first line",
         "static char *x[] = { /* XPM */\n\"32 1 0 1\",\n\"" + ones + "\",\n", 1, one_row},
    });
}

// A row yields one digit per whole group of four pixels, filled up with 0 to eight digits. Width
// 31 has seven groups, so its three leftover pixels are dropped and the last digit is 0, not E;
// width 17 has four groups and a second item of 0000. Widths 33 to 35 have eight groups and a
// remainder that is ignored. The line of width -32 does not begin with a digit, so the colour line
// "0 c #000000" is read as the values line and refused for its missing numbers.
TEST(ConvertXpmToIcon, Widths) {
    run_cases({
        {"width 33 drops the last pixel", xpm("33 1 2 1", kTwoColours, {repeat("0", 32) + "1"}), 1,
         header(33, 1) + row_line("0000", "0000")},
        {"width 34 drops the last two pixels",
         xpm("34 1 2 1", kTwoColours, {repeat("1", 32) + "00"}), 1,
         header(34, 1) + row_line("FFFF", "FFFF")},
        {"width 35 drops the last three pixels",
         xpm("35 1 2 1", kTwoColours, {repeat("0", 32) + "111"}), 1,
         header(35, 1) + row_line("0000", "0000")},
        {"width 31 fills the last digit with clear pixels",
         xpm("31 1 2 1", kTwoColours, {repeat("1", 31)}), 1,
         header(31, 1) + row_line("FFFF", "FFF0")},
        {"width 24 fills the second item",
         xpm("24 1 2 1", kTwoColours, {repeat("1", 8) + repeat("0", 8) + repeat("1", 8)}), 1,
         header(24, 1) + row_line("FF00", "FF00")},
        {"width 17 keeps four digits and drops the seventeenth pixel",
         xpm("17 1 2 1", kTwoColours, {repeat("1", 17)}), 1,
         header(17, 1) + row_line("FFFF", "0000")},
        {"width 16 refused", xpm("16 1 2 1", kTwoColours, {repeat("1", 16)}), 0, "OLD"},
        {"width 36 refused", xpm("36 1 2 1", kTwoColours, {repeat("1", 36)}), 0, "OLD"},
        {"width 64 refused", xpm("64 1 2 1", kTwoColours, {repeat("1", 64)}), 0, "OLD"},
        {"width 0 refused", xpm("0 1 2 1", kTwoColours, {""}), 0, "OLD"},
        {"negative width refused", xpm("-32 1 2 1", kTwoColours, {repeat("1", 32)}), 0, "OLD"},
    });
}

// Each refusal must leave the old icon alone. The numeric cases sit one step outside the range of
// int, 2147483648 above and -2147483649 below, or far beyond it; such a number is refused and
// neither wrapped nor clamped, even where its value would not matter, as with the characters per
// pixel.
TEST(ConvertXpmToIcon, Refusals) {
    const std::string ones = repeat("1", 32);
    run_cases({
        {"lower-case xpm", "/* xpm */\n\"32 1 2 1\",\n\"a\",\n\"b\",\n\"" + ones + "\",\n", 0,
         "OLD"},
        {"empty file", "", 0, "OLD"},
        {"XPM beyond the first 255 characters", repeat(" ", 255) + "XPM\n\"32 1 0 1\",\n", 0,
         "OLD"},
        {"NUL before XPM in the first line", std::string("/* \0XPM */\n\"32 1 0 1\",\n", 20), 0,
         "OLD"},
        {"three colours", xpm("32 32 3 1", {"a", "b", "c"}, {ones}), 0, "OLD"},
        {"three numbers", xpm("32 32 2", kTwoColours, {ones}), 0, "OLD"},
        {"no values line", "/* XPM */\nstatic char *x[] = {\n\"abc\",\n};\n", 0, "OLD"},
        {"only the first line", "/* XPM */\n", 0, "OLD"},
        {"non-numeric fourth value", xpm("32 32 2 x", kTwoColours, {ones}), 0, "OLD"},
        {"value beyond int", xpm("32 1 2 2147483648", kTwoColours, {ones}), 0, "OLD"},
        {"value below int", xpm("32 1 -2147483649 1", kTwoColours, {ones}), 0, "OLD"},
        {"huge width", xpm("99999999999999999999999 1 2 1", kTwoColours, {ones}), 0, "OLD"},
    });
}

TEST(ConvertXpmToIcon, IntLimitsAreReadable) {
    // The extremes of int are numbers like any other: the colour count at
    // INT_MIN skips nothing, and INT_MAX as characters per pixel is ignored.
    const std::string ones = repeat("1", 32);
    // The second case also has a height of INT_MAX. It is copied into the header while a single
    // row follows, so space or loops sized by the stated height would make this case fail.
    run_cases({
        {"INT_MIN colours", xpm("32 1 -2147483648 1", {}, {ones}), 1,
         header(32, 1) + row_line("FFFF", "FFFF")},
        {"INT_MAX chars per pixel", xpm("32 2147483647 0 2147483647", {}, {ones}), 1,
         header(32, 2147483647) + row_line("FFFF", "FFFF")},
    });
}

// True when `icon` is the header of a `width` by 1 image followed by nothing
// but well-formed row lines.
bool well_formed(const std::string& icon, int width) {
    const std::string head = header(width, 1);
    // An icon shorter than the header compares unequal here, so the substr() and back() below are
    // reached with a text that holds at least the whole header.
    if (icon.compare(0, head.size(), head) != 0) return false;
    std::istringstream in(icon.substr(head.size()));
    const std::regex row(R"(\t0x[0-9A-F]{4}, 0x[0-9A-F]{4},)");
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_match(line, row)) return false;
    }
    // getline() also accepts a last line that lacks its newline, so a cut-off end is caught here.
    // back() is valid because the text is not empty once the header has matched.
    return icon.back() == '\n';
}

TEST(ConvertXpmToIcon, HostileInput) {
    std::string binary;
    // As 7 is odd, b * 7 modulo 256 takes each byte value once per round, and `round` shifts the
    // sequence by one. The 64 rounds give 16384 bytes in which each value has many different
    // positions, line ends, quotes and NULs among them.
    for (int round = 0; round < 64; ++round) {
        for (int b = 0; b < 256; ++b) binary += static_cast<char>((b * 7 + round) & 0xFF);
    }
    const Outcome garbage = convert_bytes("/* XPM */\n\"32 1 2 1\",\n" + binary);
    // Which rows the noise yields is left open; the requirement is that it converts and that
    // whatever comes out has the shape of row lines.
    EXPECT_EQ(garbage.result, 1);
    EXPECT_TRUE(well_formed(garbage.icon, 32)) << garbage.icon;

    // A NUL byte ends a row's text early, so the row no longer has the width.
    const std::string ones = repeat("1", 32);
    std::string with_nul = ones;
    // The row's text now ends after ten characters, so it is left out and the intact second row is
    // the single one expected.
    with_nul[10] = '\0';
    Outcome nul = convert_bytes(xpm("32 1 2 1", kTwoColours, {with_nul, ones}));
    EXPECT_EQ(nul.result, 1);
    EXPECT_EQ(nul.icon, header(32, 1) + row_line("FFFF", "FFFF"));

    // A 1 MB line arrives in 255-character pieces; only its 32-character
    // tail has the width of a row.
    const std::string long_line = repeat("0", 255 * 4112 + 32);
    // The line has 255 * 4112 + 32 = 1048592 characters: 4112 pieces of length 255, none of them
    // as long as the width, and a rest of 32 that passes as a row. No colour lines are announced,
    // so no piece is lost to skipping.
    Outcome big = convert_bytes("/* XPM */\n\"32 1 0 1\",\n" + long_line);
    EXPECT_EQ(big.result, 1);
    EXPECT_EQ(big.icon, header(32, 1) + row_line("0000", "0000"));
}

// Every thousandth line is a row, which makes 1000 rows among 999000 lines whose single character
// does not match the width. The count in the result shows that none is lost or added over a long
// input.
TEST(ConvertXpmToIcon, MillionLines) {
    std::string body = "/* XPM */\n\"32 1 0 1\",\n";
    const std::string row = "\"" + repeat("0011", 8) + "\",\n";
    for (int i = 0; i < 1000000; ++i) body += (i % 1000 == 999) ? row : "x\n";
    const Outcome out = convert_bytes(body);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.icon, header(32, 1) + repeat(row_line("3333", "3333"), 1000));
}

TEST(ConvertXpmToIcon, Paths) {
    const std::string good = xpm("32 1 2 1", kTwoColours, {repeat("1", 32)});
    testutil::TempHome home;
    const std::string xpm_path = home.path("in.xpm");
    testutil::write_file(xpm_path, good);

    struct PathCase {
        const char* name;
        std::string xpm_path;
        std::string icon_path;
    };
    const std::vector<PathCase> cases = {
        {"missing XPM file", home.path("missing.xpm"), home.path(".cetables/a.icon")},
        {"directory as XPM path", home.path(".cetables"), home.path(".cetables/b.icon")},
        {"icon in a missing directory", xpm_path, home.path("nowhere/c.icon")},
        {"icon path is a directory", xpm_path, home.path("zarn")},
    };
    // The cases share one home, which works because each must leave it as it was; a leftover from
    // one would also fail the listings of those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = entries(home.home());
        EXPECT_EQ(convert_xpm_to_icon(c.xpm_path.c_str(), c.icon_path.c_str()), 0);
        // This path is a directory that was there beforehand, so its existence proves nothing. The
        // listings below cover it instead.
        if (c.icon_path != home.path("zarn")) {
            EXPECT_FALSE(testutil::exists(c.icon_path));
        }
        // Compared by name with the listing from before the call, which reveals a temporary file
        // left beside an icon path that lies directly in the home.
        EXPECT_EQ(entries(home.home()), before);
        EXPECT_EQ(entries(home.path(".cetables")), std::vector<std::string>{});
    }
    // The image is only read.
    EXPECT_EQ(testutil::read_file(xpm_path), good);
}

TEST(ConvertXpmToIcon, CreatesIconWithMode0644) {
    // Mask 022 alone would not tell the modes apart, since 0666 less 022 is also 0644. With mask 0
    // a file created with 0666 would keep 0666 and fail the test.
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        testutil::TempHome home;
        const std::string xpm_path = home.path("in.xpm");
        const std::string icon_path = home.path(".cetables/Clock.icon");
        testutil::write_file(xpm_path, xpm("32 1 2 1", kTwoColours, {repeat("0", 32)}));
        // The mask belongs to the whole process. It is changed just around the conversion and put
        // back before the first ASSERT, which leaves the test on failure and would otherwise pass
        // the mask on to later tests.
        const mode_t saved = umask(mask);
        const int result = convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str());
        umask(saved);
        ASSERT_EQ(result, 1);
        struct stat st {};
        ASSERT_EQ(stat(icon_path.c_str(), &st), 0);
        // Cuts off the file type bits and keeps the set-id and sticky bits, so that those must be
        // clear as well.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
}

TEST(ConvertXpmToIcon, FailedWriteIsNotSuccess) {
    // Every write fails as on a full disk.
    ScopedSeam seam;
    g_seam.writes_before_failure = 0;
    testutil::TempHome home;
    const std::string xpm_path = home.path("in.xpm");
    const std::string icon_path = home.path(".cetables/Clock.icon");
    testutil::write_file(xpm_path, xpm("32 32 2 1", kTwoColours, rows_of(repeat("1", 32), 32)));
    EXPECT_EQ(convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str()), 0);
    EXPECT_FALSE(testutil::exists(icon_path));
}

// Plants something at the icon path before a conversion.
struct Planted {
    const char* name;
    void (*plant)(const testutil::TempHome& home, const std::string& icon_path);
    // A file outside .cetables that must keep `outside_content`, or stay
    // absent when that is kAbsent.
    const char* outside;
    // Tells whether the converter followed what was planted: a write through a link would change
    // "KEEP", or create the file that must stay absent.
    const char* outside_content;
};

// The ASSERT macros need a function that returns void, and they leave just this helper. The test
// itself goes on after a failed plant.
void plant_link_to_file(const testutil::TempHome& home, const std::string& icon_path) {
    testutil::write_file(home.path("victim.txt"), "KEEP");
    ASSERT_EQ(symlink(home.path("victim.txt").c_str(), icon_path.c_str()), 0);
}

// The target does not exist. An open that creates files and follows links would make it, which the
// check for absence then detects.
void plant_dangling_link(const testutil::TempHome& home, const std::string& icon_path) {
    ASSERT_EQ(symlink(home.path("made-through-link").c_str(), icon_path.c_str()), 0);
}

void plant_fifo(const testutil::TempHome&, const std::string& icon_path) {
    ASSERT_EQ(mkfifo(icon_path.c_str(), 0644), 0);
}

TEST(ConvertXpmToIcon, ReplacesLinksAndPipesInsteadOfWritingThroughThem) {
    const std::string image = xpm("32 1 2 1", kTwoColours, {repeat("1", 32)});
    const std::string expected = header(32, 1) + row_line("FFFF", "FFFF");
    const Planted cases[] = {
        {"symlink to a file elsewhere", plant_link_to_file, "victim.txt", "KEEP"},
        {"dangling symlink", plant_dangling_link, "made-through-link", kAbsent},
        {"named pipe", plant_fifo, "made-through-link", kAbsent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempHome home;
        const std::string xpm_path = home.path("in.xpm");
        const std::string icon_path = home.path(".cetables/Clock.icon");
        testutil::write_file(xpm_path, image);
        c.plant(home, icon_path);

        // A converter that opens the pipe for writing would wait for a
        // reader forever; be that reader after a while, so the test fails
        // instead of hanging.
        auto running = std::async(std::launch::async, [&] {
            return convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str());
        });
        // A conversion that does not block is ready long before the limit, so the 30 seconds are
        // spent just when something is wrong.
        if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked opening the icon path";
            // O_NONBLOCK lets a pipe open for reading without a writer. That open releases the
            // blocked converter, and `reader` stays open during the wait so that the converter can
            // finish; without it the future would wait forever, in its destructor at the latest.
            const UniqueFd reader(open(icon_path.c_str(), O_RDONLY | O_NONBLOCK));
            running.wait();
        }
        EXPECT_EQ(running.get(), 1);

        struct stat st {};
        // lstat() looks at the entry itself. stat() would follow a symlink left in place and
        // report the regular file behind it.
        ASSERT_EQ(lstat(icon_path.c_str(), &st), 0);
        // Reading a pipe left in place would wait for a writer.
        ASSERT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(testutil::read_file(icon_path), expected);
        const std::string outside = home.path(c.outside);
        EXPECT_EQ(testutil::exists(outside) ? testutil::read_file(outside) : kAbsent,
                  c.outside_content);
        // Clock.icon must be the sole entry, so the temporary file is gone after a successful
        // conversion too.
        EXPECT_EQ(entries(home.path(".cetables")), std::vector<std::string>{"Clock.icon"});
    }
}

TEST(ConvertXpmToIcon, ReaderOfTheOldIconNeverSeesTheNewOneHalfWritten) {
    testutil::TempHome home;
    const std::string xpm_path = home.path("in.xpm");
    const std::string icon_path = home.path(".cetables/Clock.icon");
    testutil::write_file(xpm_path, xpm("32 32 2 1", kTwoColours, rows_of(repeat("1", 32), 32)));
    testutil::write_file(icon_path, "OLD");
    // The descriptor refers to the old file and not to its name. A rename leaves that file intact
    // for as long as it is open, whereas truncating and rewriting it would show through this
    // descriptor.
    const UniqueFd reader(open(icon_path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reader);

    ASSERT_EQ(convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str()), 1);
    char buffer[16] = {};
    // Three bytes is the length of "OLD"; a longer result would mean that new text reached the old
    // file. The zeroed buffer leaves the text terminated for the comparison below.
    EXPECT_EQ(pread(reader.get(), buffer, sizeof buffer, 0), 3);
    EXPECT_STREQ(buffer, "OLD");
    EXPECT_EQ(testutil::read_file(icon_path),
              header(32, 32) + repeat(row_line("FFFF", "FFFF"), 32));
}

TEST(ConvertXpmToIcon, FailureLeavesOldIconAndNoNewFile) {
    const std::string ones = repeat("1", 32);
    // Over 64 KiB of icon text, so that it goes out in more than one write.
    const std::string big = xpm("32 4000 2 1", kTwoColours, rows_of(ones, 4000));
    // The big image makes 4000 row lines of 17 characters, 68000 bytes before the header is added,
    // against the 65536 of 64 KiB. With `writes_before_failure` at 1 its first write succeeds and
    // the second fails, so part of the icon is already on disk when the conversion has to undo it.
    const struct {
        const char* name;
        std::string xpm;
        bool icon_exists;
        int writes_before_failure;  // -1: writes succeed
        std::string icon;
    } cases[] = {
        {"refused 48x48 image", xpm("48 48 2 1", kTwoColours, rows_of(repeat("1", 48), 48)), true,
         -1, "OLD"},
        {"refused 48x48 image, no icon before",
         xpm("48 48 2 1", kTwoColours, rows_of(repeat("1", 48), 48)), false, -1, kAbsent},
        {"three colours", xpm("32 1 3 1", {"a", "b", "c"}, {ones}), true, -1, "OLD"},
        {"first write fails", xpm("32 1 2 1", kTwoColours, {ones}), true, 0, "OLD"},
        {"later write fails", big, true, 1, "OLD"},
        {"later write fails, no icon before", big, false, 1, kAbsent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSeam seam;
        g_seam.writes_before_failure = c.writes_before_failure;
        testutil::TempHome home;
        const std::string xpm_path = home.path("in.xpm");
        const std::string icon_path = home.path(".cetables/Clock.icon");
        testutil::write_file(xpm_path, c.xpm);
        if (c.icon_exists) testutil::write_file(icon_path, "OLD");
        // Holds Clock.icon or nothing, depending on the case. Comparing whole listings afterwards
        // finds a leftover temporary file whatever its name.
        const std::vector<std::string> before = entries(home.path(".cetables"));

        EXPECT_EQ(convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str()), 0);
        EXPECT_EQ(testutil::exists(icon_path) ? testutil::read_file(icon_path) : kAbsent, c.icon);
        EXPECT_EQ(entries(home.path(".cetables")), before);
        // Returns 1 because having nothing to sync counts as success. The count below shows that a
        // failed conversion did not register its directory.
        EXPECT_EQ(sync_icons(), 1);
        EXPECT_EQ(g_seam.syncs, 0) << "nothing was written, nothing to sync";
    }
}

TEST(ConvertXpmToIcon, BigImageIsWrittenWhole) {
    ScopedSeam seam;
    const std::string ones = repeat("1", 32);
    const Outcome out = convert_bytes(xpm("32 4000 2 1", kTwoColours, rows_of(ones, 4000)));
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.icon, header(32, 4000) + repeat(row_line("FFFF", "FFFF"), 4000));
    // Confirms what the failure test assumes about this image: its text goes out in two writes, so
    // letting one succeed stops the conversion midway.
    EXPECT_EQ(g_seam.writes, 2);
}

// The write seam stands in for a fatal signal that arrives while the icon
// is being written: the handler removes the temporary file.
bool g_temp_seen = false;
// Must end up false while g_temp_seen is true. Without the other flag this one would also be
// satisfied if no temporary file had ever existed.
bool g_temp_left = false;
std::string g_watched_dir;

// Knows the temporary file by exclusion, as any name other than Clock.icon, so the test does not
// depend on how the converter names it.
bool has_temporary(const std::string& dir) {
    for (const auto& name : entries(dir)) {
        if (name != "Clock.icon") return true;
    }
    return false;
}

// Runs inside the converter's write call, when the temporary file has been created and not yet
// renamed, and looks at the directory on both sides of the removal.
void signal_arrives() {
    g_temp_seen = has_temporary(g_watched_dir);
    remove_icon_in_progress();
    g_temp_left = has_temporary(g_watched_dir);
}

TEST(RemoveIconInProgress, RemovesOnlyTheTemporaryFile) {
    ScopedSeam seam;
    testutil::TempHome home;
    const std::string xpm_path = home.path("in.xpm");
    const std::string icon_path = home.path(".cetables/Clock.icon");
    testutil::write_file(xpm_path, xpm("32 1 2 1", kTwoColours, {repeat("1", 32)}));
    testutil::write_file(icon_path, "OLD");
    g_watched_dir = home.path(".cetables");

    g_seam.on_write = signal_arrives;
    // The seam still performs the write after the hook, into a file that no longer has a name. The
    // rename then has nothing to move, so the result is 0 and the old icon stays.
    EXPECT_EQ(convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str()), 0);
    EXPECT_TRUE(g_temp_seen);
    EXPECT_FALSE(g_temp_left);
    EXPECT_EQ(testutil::read_file(icon_path), "OLD");
    EXPECT_EQ(entries(g_watched_dir), std::vector<std::string>{"Clock.icon"});

    // Between conversions there is nothing to remove.
    g_seam.on_write = nullptr;
    ASSERT_EQ(convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str()), 1);
    const std::string icon = testutil::read_file(icon_path);
    // The finished icon came from a file whose path had been recorded for removal. Calling this
    // after the rename must not touch the icon or anything beside it.
    remove_icon_in_progress();
    EXPECT_EQ(testutil::read_file(icon_path), icon);
    EXPECT_EQ(entries(g_watched_dir), std::vector<std::string>{"Clock.icon"});
}

TEST(SyncIcons, OneSyncOnlyWhenIconsWereWritten) {
    ScopedSeam seam;
    testutil::TempHome home;
    const std::string good = home.path("good.xpm");
    const std::string bad = home.path("bad.xpm");
    testutil::write_file(good, xpm("32 1 2 1", kTwoColours, {repeat("1", 32)}));
    testutil::write_file(bad, xpm("48 1 2 1", kTwoColours, {repeat("1", 48)}));
    // Takes the target relative to the home, so that all icons of this test lie in one directory
    // and can share one sync.
    const auto convert = [&](const std::string& from, const char* to) {
        return convert_xpm_to_icon(from.c_str(), home.path(to).c_str());
    };

    EXPECT_EQ(sync_icons(), 1);
    EXPECT_EQ(g_seam.syncs, 0) << "no conversion";

    EXPECT_EQ(convert(bad, ".cetables/Bad.icon"), 0);
    EXPECT_EQ(sync_icons(), 1);
    EXPECT_EQ(g_seam.syncs, 0) << "only a failed conversion";

    for (const char* name : {".cetables/A.icon", ".cetables/A-mask.icon", ".cetables/B.icon",
                             ".cetables/B-mask.icon"}) {
        EXPECT_EQ(convert(good, name), 1);
    }
    // Checked before sync_icons() is called, so a converter that synced after each icon would be
    // noticed here.
    EXPECT_EQ(g_seam.syncs, 0) << "no sync per icon";
    EXPECT_EQ(sync_icons(), 1);
    EXPECT_EQ(g_seam.syncs, 1) << "one sync for four icons";
    EXPECT_EQ(sync_icons(), 1);
    EXPECT_EQ(g_seam.syncs, 1) << "written icons are forgotten once synced";

    EXPECT_EQ(convert(good, ".cetables/C.icon"), 1);
    // Set after the conversion and before the sync, so the icon is registered normally and the
    // sync alone fails.
    g_seam.sync_fails = true;
    EXPECT_EQ(sync_icons(), 0);
    // One successful sync from before plus the failed one. The call after it succeeds without
    // raising the count, because the icon was forgotten in spite of the failure.
    EXPECT_EQ(g_seam.syncs, 2);
    EXPECT_EQ(sync_icons(), 1);
    EXPECT_EQ(g_seam.syncs, 2) << "a failed sync is not repeated";
}

// The seam in the inner block is gone before the conversion, so this sync reaches the system's own
// syncfs. Having existed at all, it has dropped the icons of earlier tests, and the sync concerns
// just the one written here.
TEST(SyncIcons, SyncsForReal) {
    { ScopedSeam forget_other_tests; }
    testutil::TempHome home;
    const std::string xpm_path = home.path("in.xpm");
    testutil::write_file(xpm_path, xpm("32 1 2 1", kTwoColours, {repeat("1", 32)}));
    ASSERT_EQ(convert_xpm_to_icon(xpm_path.c_str(), home.path(".cetables/A.icon").c_str()), 1);
    EXPECT_EQ(sync_icons(), 1);
}

// Runs one conversion in a child process (whose diagnostics switch is read
// afresh) and ends it, so that EXPECT_EXIT can match its standard error.
void convert_and_exit(const std::string& xpm_path, const std::string& icon_path) {
    // The result is ignored on purpose: the callers expect exit code 0 for converted and refused
    // images alike and judge by the standard error text.
    convert_xpm_to_icon(xpm_path.c_str(), icon_path.c_str());
    testutil::exit_child(0);
}

TEST(ConvertXpmToIconDeathTest, DiagnosticLinePerImageNotConverted) {
    // In this style the child starts the test program anew and runs this test from its beginning
    // up to the EXPECT_EXIT concerned, so the setup above each EXPECT_EXIT is repeated in the
    // child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testutil::TempHome home;
    testutil::ScopedEnv debug("ZARNCE_DEBUG", "1");
    const std::string ones = repeat("1", 32);
    const struct {
        const char* name;
        std::string xpm;  // kAbsent: no image file
        const char* icon;
        // Part of a regular expression, so parentheses are escaped. The text in them is the
        // system's message for the error, which must survive until the line is written.
        const char* reason;
    } cases[] = {
        {"cannot open", kAbsent, ".cetables/Clock.icon",
         "cannot open the image \\(No such file or directory\\)"},
        {"empty", "", ".cetables/Clock.icon", "the image is empty"},
        {"no XPM", "/* xpm */\n\"32 1 2 1\",\n", ".cetables/Clock.icon",
         "no \"XPM\" in its first line"},
        {"no values line", "/* XPM */\n\"abc\",\n", ".cetables/Clock.icon", "no values line"},
        {"three numbers", xpm("32 1 2", kTwoColours, {ones}), ".cetables/Clock.icon",
         "fewer than four numbers in the values line"},
        {"too many colours", xpm("32 1 3 1", {"a", "b", "c"}, {ones}), ".cetables/Clock.icon",
         "3 colours, at most 2 convert"},
        {"width", xpm("48 1 2 1", kTwoColours, {repeat("1", 48)}), ".cetables/Clock.icon",
         "width 48 refused, 17 to 35 convert"},
        {"no directory for the icon", xpm("32 1 2 1", kTwoColours, {ones}), "none/X.icon",
         "cannot create a temporary file beside the icon \\(No such file or directory\\)"},
        {"icon path is a directory", xpm("32 1 2 1", kTwoColours, {ones}), "zarn",
         "cannot put the icon in place \\(Is a directory\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child makes a HOME of its own, so the pattern leaves it open.
        const std::string image = std::string("images/") + c.name + ".xpm";
        // For the case without an image nothing is written, so opening it fails. The comparison is
        // by content, as c.xpm is a std::string.
        if (c.xpm != kAbsent) testutil::write_file(home.path(image), c.xpm);
        EXPECT_EXIT(convert_and_exit(home.path(image), home.path(c.icon)),
                    testing::ExitedWithCode(0),
                    std::string("^zarnce: image [^\n]*/") + image + " not converted into [^\n]*/" +
                        c.icon + ": " + c.reason + "\n$");
    }
}

TEST(ConvertXpmToIconDeathTest, SilentWithoutDiagnosticsOrOnSuccess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testutil::TempHome home;
    const std::string bad = home.path("bad.xpm");
    const std::string good = home.path("good.xpm");
    const std::string icon = home.path(".cetables/Clock.icon");
    testutil::write_file(bad, "");
    testutil::write_file(good, xpm("32 1 2 1", kTwoColours, {repeat("1", 32)}));
    // `bad` is an empty image that would give a diagnostic with the value "1", so silence there is
    // due to the switch. The last case turns the switch on with a good image, so silence there is
    // due to success.
    const struct {
        const char* name;
        std::optional<std::string> debug;
        std::string xpm_path;
    } cases[] = {
        {"unset", std::nullopt, bad},
        {"0", "0", bad},
        {"empty", "", bad},
        {"success with diagnostics", "1", good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::ScopedEnv debug("ZARNCE_DEBUG", c.debug);
        // The pattern "^$" admits no output at all on standard error.
        EXPECT_EXIT(convert_and_exit(c.xpm_path, icon), testing::ExitedWithCode(0), "^$");
    }
}

// Texts shorter than four characters line up with the lowest bits, and the missing high bits count
// as set. "0" clears the bit of value 1, 15 - 1 = 14, hence E; "X0" clears 2 and 1, 15 - 3 = 12,
// hence C. Null and empty clear nothing and give F.
TEST(Bin2Hex, Digits) {
    const struct {
        const char* pixels;
        char digit;
    } cases[] =
        {
            {"0000", '0'},   {"1111", 'F'},  {"0101", '5'}, {"1010", 'A'}, {"X...", '7'},
            {"XXXX", '0'},   {"    ", 'F'},  {"1000", '8'}, {"0001", '1'}, {"0X1.", '3'},
            {"", 'F'},       {nullptr, 'F'}, {"0", 'E'},    {"1", 'F'},    {"X0", 'C'},
            {"000000", '0'},  // only four characters are looked at
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels == nullptr ? "(null)" : c.pixels);
        EXPECT_EQ(bin2hex(c.pixels), c.digit);
    }
}

// The results stay within int: 1000000000 and 1 << 30 are the largest powers of ten and of two
// that fit. INT_MAX is odd, so -1 raised to it is -1. An exponent of INT_MIN must give 1 like any
// other below 1, so the code must not negate it, which would overflow.
TEST(Power, Values) {
    const struct {
        int base, exponent, result;
    } cases[] = {
        {2, 0, 1},       {2, 1, 2},       {2, 2, 4},         {2, 3, 8},           {2, -1, 1},
        {2, INT_MIN, 1}, {3, 4, 81},      {-2, 3, -8},       {10, 9, 1000000000}, {0, 0, 1},
        {0, 5, 0},       {1, INT_MAX, 1}, {-1, INT_MAX, -1}, {2, 30, 1 << 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + "^" + std::to_string(c.exponent));
        EXPECT_EQ(power(c.base, c.exponent), c.result);
    }
}

}  // namespace
