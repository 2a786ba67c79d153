// Monochrome XPM images to OpenWindows icon text files.
#include "icon/xpm.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "input/line_reader.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Four pixels per hexadecimal digit, eight digits (two 16-bit items) per row.
constexpr int kPixelsPerDigit = 4;
constexpr int kDigitsPerRow = 8;

// Widths that fit two 16-bit items per row: 32 to 35 fill them (the last one
// to three pixels are dropped); 17 to 31 leave the tail clear.
constexpr int kMinWidth = 17;
constexpr int kMaxWidth = 35;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Owns a descriptor; closes it on destruction unless released.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The four numbers of the values line.
struct Values {
    int width = 0;
    int height = 0;
    int colours = 0;
    int chars_per_pixel = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one decimal integer at `*p`, the way "%d" does: leading white space
// skipped, an optional sign, then at least one digit. On success stores it in
// `*value`, advances `*p` past it and returns true. Returns false (leaving
// `*p` unspecified) when no digit follows, or when the number does not fit in
// an int: such a value counts as unreadable instead of wrapping.
bool parse_int(const char** p, int* value) {
    const char* s = *p;
    while (is_space(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (!is_digit(*s)) return false;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    bool too_big = false;
    for (; is_digit(*s); ++s) {
        magnitude = magnitude * 10 + (*s - '0');
        if (magnitude > limit) {
            too_big = true;
            magnitude = limit;  // keeps the arithmetic bounded over long runs
        }
    }
    if (too_big) return false;
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    *p = s;
    return true;
}

// Reads width, height, colours and characters per pixel from the start of
// `line`; anything after the fourth number is ignored. Returns false when
// fewer than four numbers can be read.
bool parse_values(const char* line, Values* values) {
    const char* p = line;
    return parse_int(&p, &values->width) && parse_int(&p, &values->height) &&
           parse_int(&p, &values->colours) && parse_int(&p, &values->chars_per_pixel);
}

// Returns the values line: the next line of `xpm` that begins with a decimal
// digit, or null when the input ends first.
const char* find_values_line(FILE* xpm) {
    for (const char* line = read_line(xpm); line != nullptr; line = read_line(xpm)) {
        if (is_digit(line[0])) return line;
    }
    return nullptr;
}

// Writes the row line of one pixel row of exactly `width` characters
// (kMinWidth <= width <= kMaxWidth): one digit per full group of four pixels,
// each group passed to bin2hex as a text of its own; a remainder of one to
// three pixels is dropped, and digits the row does not reach stay '0'.
void write_row(FILE* icon, const char* row, int width) {
    char digits[kDigitsPerRow];
    std::memset(digits, '0', sizeof digits);
    const int groups = width / kPixelsPerDigit;
    for (int j = 0; j < groups && j < kDigitsPerRow; ++j) {
        char group[kPixelsPerDigit + 1] = {};
        std::memcpy(group, row + j * kPixelsPerDigit, kPixelsPerDigit);
        digits[j] = bin2hex(group);
    }
    std::fprintf(icon, "\t0x%c%c%c%c, 0x%c%c%c%c,\n", digits[0], digits[1], digits[2],
                 digits[3], digits[4], digits[5], digits[6], digits[7]);
}

// Writes the header and the row lines of every further line of `xpm` whose
// length equals `values.width`, to the end of the input.
void write_icon(FILE* xpm, FILE* icon, const Values& values) {
    std::fprintf(icon,
                 "/* Format_version=%d, Width=%d, Height=%d, Depth=%d, Valid_bits_per_item=%d\n*/\n",
                 1, values.width, values.height, 1, 16);
    for (const char* line = read_line(xpm); line != nullptr; line = read_line(xpm)) {
        if (std::strlen(line) == static_cast<size_t>(values.width)) {
            write_row(icon, line, values.width);
        }
    }
}

// Returns a write stream over a duplicate of `fd`, an icon file opened for
// writing, or null when `fd` is -1 or the stream cannot be made. The caller
// keeps `fd` to empty the file again should writing fail.
File open_icon_stream(const Fd& fd) {
    if (fd.get() < 0) return nullptr;
    const int stream_fd = ::dup(fd.get());
    if (stream_fd < 0) return nullptr;
    File stream(::fdopen(stream_fd, "w"));
    if (!stream) ::close(stream_fd);
    return stream;
}

}  // namespace

// Follows the steps of the conversion: the first line is read straight from
// the stream, everything after it through read_line. A failure once the icon
// file exists leaves it empty; so does a read error on the image or a write
// error on the icon file (disk full), which would otherwise pass for a
// complete icon.
int convert_xpm_to_icon(const char* xpm_path, const char* icon_path) {
    File xpm(std::fopen(xpm_path, "r"));
    if (!xpm) return 0;

    char first_line[kLineBufferSize];
    if (std::fgets(first_line, sizeof first_line, xpm.get()) == nullptr) return 0;
    if (std::strstr(first_line, "XPM") == nullptr) return 0;

    Fd icon_fd(::open(icon_path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    File icon = open_icon_stream(icon_fd);
    if (!icon) return 0;

    const char* values_line = find_values_line(xpm.get());
    Values values;
    if (values_line == nullptr || !parse_values(values_line, &values)) return 0;
    if (values.colours > 2) return 0;
    if (values.width < kMinWidth || values.width > kMaxWidth) return 0;

    for (int i = 0; i < values.colours; ++i) read_line(xpm.get());

    write_icon(xpm.get(), icon.get(), values);

    const bool read_failed = std::ferror(xpm.get()) != 0;
    bool write_failed = std::ferror(icon.get()) != 0;
    if (std::fclose(icon.release()) != 0) write_failed = true;
    if (read_failed || write_failed) {
        // Leave no partial icon behind; the result tells the caller.
        (void)::ftruncate(icon_fd.get(), 0);
        return 0;
    }
    return 1;
}

// Sums the weights of the clear pixels ('0' and 'X'), the last character
// weighing 1, and counts down from 15: every other character is a set bit.
// Looks at no more than four characters, so the digit stays within range.
char bin2hex(const char* pixels) {
    if (pixels == nullptr || pixels[0] == '\0') return 'F';
    const size_t length = strnlen(pixels, kPixelsPerDigit);
    int clear = 0;
    for (size_t k = 0; k < length; ++k) {
        const char c = pixels[length - 1 - k];
        if (c == '0' || c == 'X') clear += power(2, static_cast<int>(k));
    }
    return kHexDigits[15 - clear];
}

// Square-and-multiply in unsigned 32-bit arithmetic: the same result as
// repeated multiplication, wrapping instead of overflowing.
int power(int base, int exponent) {
    uint32_t result = 1;
    uint32_t factor = static_cast<uint32_t>(base);
    for (unsigned e = exponent < 1 ? 0u : static_cast<unsigned>(exponent); e != 0; e >>= 1) {
        if (e & 1u) result *= factor;
        factor *= factor;
    }
    return static_cast<int>(result);
}
