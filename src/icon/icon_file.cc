/*
 * Turns icon text into 32-bit rows and answers pixel queries on them. read fetches the file's text
 * through bounded_file and hands it to parse, which checks the two header lines and then gives
 * each further line to parse_row. The first check that fails ends the parse with a reason. The
 * caller's icon is assigned only after the last check, so a failure leaves it unchanged.
 */
#include "icon/icon_file.h"

#include "icon/icon_format.h"
#include "input/bounded_file.h"

#include <cstdio>
#include <sstream>

namespace icon_file {

namespace {

// Parses exactly four hexadecimal digits (either case) at `s`.
bool parse_item(const char* s, std::uint32_t* value) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = s[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
            return false;
        }
        v = v << 4 | digit;
    }
    *value = v;
    return true;
}

// Parses one row line, "\t0xHHHH, 0xHHHH," without its newline.
bool parse_row(const std::string& line, std::uint32_t* row) {
    std::uint32_t high, low;
    // The length test comes first, so the fixed offsets after it stay inside the line: digits at 3
    // to 6 and 11 to 14, the closing comma at 15.
    if (line.size() != 16 || line.compare(0, 3, "\t0x") != 0 || line.compare(7, 4, ", 0x") != 0 ||
        line[15] != ',' || !parse_item(line.c_str() + 3, &high) ||
        !parse_item(line.c_str() + 11, &low)) {
        return false;
    }
    *row = high << 16 | low;
    return true;
}

}  // namespace

bool Icon::pixel(int x, int y) const {
    if (x < 0 || x >= 32 || y < 0 || y >= static_cast<int>(rows.size())) return false;
    // Column 0 is bit 31, so x = 15 shifts by 16 and reads the lowest bit of the first item.
    return (rows[static_cast<size_t>(y)] >> (31 - x) & 1u) != 0;
}

bool parse(const std::string& text, Icon* icon, std::string* error) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) {
        *error = "empty file";
        return false;
    }
    int version = 0, width = 0, height = 0, depth = 0, bits = 0, end = 0;
    // %n is not counted among the 5 conversions; it stores how far the match got, so text after
    // the last number makes end differ from the line's length.
    if (std::sscanf(line.c_str(),
                    "/* Format_version=%d, Width=%d, Height=%d, Depth=%d, "
                    "Valid_bits_per_item=%d%n",
                    &version, &width, &height, &depth, &bits, &end) != 5 ||
        static_cast<size_t>(end) != line.size()) {
        *error = "line 1 is not an icon header";
        return false;
    }
    if (version != icon_format::kVersion || depth != icon_format::kDepth ||
        bits != icon_format::kBitsPerItem) {
        *error = "not a monochrome icon of format 1 with 16-bit items";
        return false;
    }
    if (width < icon_format::kMinWidth || width > icon_format::kMaxWidth || height < 0) {
        *error = "width " + std::to_string(width) + " or height " + std::to_string(height) +
                 " out of range";
        return false;
    }
    if (!std::getline(in, line) || line != "*/") {
        *error = "line 2 is not the end of the header";
        return false;
    }
    Icon result;
    result.width = width;
    result.height = height;
    int number = 2;
    // A blank line fails parse_row like any other bad line. The number of rows is not compared
    // with the header's height.
    while (std::getline(in, line)) {
        ++number;
        std::uint32_t row;
        if (!parse_row(line, &row)) {
            *error = "line " + std::to_string(number) + " is not a row of two 16-bit items";
            return false;
        }
        result.rows.push_back(row);
    }
    // getline returns a last line with or without its newline, so only the text itself shows a
    // file cut off there.
    if (!text.empty() && text.back() != '\n') {
        *error = "the last line has no newline";
        return false;
    }
    *icon = std::move(result);
    return true;
}

bool read(const std::string& path, Icon* icon, std::string* error) {
    std::string text;
    const int rc =
        bounded_file::read(path, bounded_file::kIconLimit, bounded_file::Links::follow, &text);
    if (rc != 0) {
        *error = bounded_file::describe(rc, bounded_file::kIconLimit);
        return false;
    }
    return parse(text, icon, error);
}

}  // namespace icon_file
