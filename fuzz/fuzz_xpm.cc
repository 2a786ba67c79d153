// The XPM converter over arbitrary images. A successful conversion writes a
// well-formed icon file (the header, then only "\t0xHHHH, 0xHHHH,\n" rows);
// a failed one leaves the icon file missing or empty, never a partial icon.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "icon/xpm.h"

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// True when `row` is one "\t0xHHHH, 0xHHHH,\n" line.
bool is_row(const std::string& row) {
    static const char kShape[] = "\t0x????, 0x????,\n";
    if (row.size() != sizeof kShape - 1) return false;
    for (size_t i = 0; i < row.size(); ++i) {
        if (kShape[i] == '?' ? !is_hex(row[i]) : row[i] != kShape[i]) return false;
    }
    return true;
}

void check_icon(const std::string& icon) {
    int width = 0, height = 0;
    const size_t end = icon.find("\n*/\n");
    FUZZ_CHECK(end != std::string::npos, "icon file lacks its header");
    const std::string header = icon.substr(0, end + 4);
    FUZZ_CHECK(std::sscanf(header.c_str(), "/* Format_version=1, Width=%d, Height=%d, Depth=1, Valid_bits_per_item=16",
                           &width, &height) == 2,
               "malformed header: " + header);
    // The height is copied from the image as it is, even when negative.
    FUZZ_CHECK(width >= 17 && width <= 35, "width out of range: " + header);
    FUZZ_CHECK(header == "/* Format_version=1, Width=" + std::to_string(width) + ", Height=" + std::to_string(height) +
                             ", Depth=1, Valid_bits_per_item=16\n*/\n",
               "malformed header: " + header);
    const std::string body = icon.substr(header.size());
    FUZZ_CHECK(body.size() % 17 == 0, "icon rows of the wrong length");
    for (size_t at = 0; at < body.size(); at += 17) FUZZ_CHECK(is_row(body.substr(at, 17)), "malformed icon row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xpm = fuzz::scratch_path("image.xpm");
    const std::string icon = fuzz::scratch_path("image.icon");
    fuzz::write_file(xpm, fuzz::as_text(data, size));
    ::unlink(icon.c_str());

    const int converted = convert_xpm_to_icon(xpm.c_str(), icon.c_str());
    std::string written;
    const bool exists = fuzz::read_file(icon, &written);
    if (converted == 1) {
        FUZZ_CHECK(exists, "success without an icon file");
        check_icon(written);
    } else {
        FUZZ_CHECK(converted == 0, "result neither 0 nor 1");
        FUZZ_CHECK(!exists || written.empty(), "a failed conversion left a partial icon");
    }
    return 0;
}
