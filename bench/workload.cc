/*
 * Builds the input tree of a benchmark run from a Workload: directories, per-item files, a command
 * file and a win.ini. Command-line options fill the Workload, and small functions derive paths and
 * names from it, so the text that mentions a file and the code that creates it agree. Image bits
 * come from a generator seeded by item number, so the same image can be rendered again as XPM or
 * as icon text without storing it. write_workload ties these together and stops at the first
 * failure.
 */
#include "workload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "handles.h"

namespace bench {

// Options come in name and value pairs after the program name, so an even argc means a value is
// missing. A repeated option takes its last value, and fields set before a failure keep their new
// values. A number that does not parse becomes 0.
bool parse_workload_args(int argc, char** argv, Workload* load) {
    if (argc % 2 == 0) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i], val = argv[i + 1];
        if (opt == "--root") load->root = val;
        else if (opt == "--prefix") load->prefix = val;
        else if (opt == "--first") load->first_item = std::atol(val.c_str());
        else if (opt == "--items") load->items = std::atol(val.c_str());
        else if (opt == "--images") load->images = val != "0";
        else if (opt == "--ext-prefix") load->ext_prefix = val;
        else if (opt == "--extensions") load->extensions = std::atol(val.c_str());
        else if (opt == "--ext-programs") load->ext_programs = val != "0";
        else return false;
    }
    // The root is the one required setting, since every path is built from it.
    return !load->root.empty();
}

std::string home_dir(const Workload& load) { return load.root + "/home"; }
std::string zarn_dir(const Workload& load) { return load.root + "/zarn"; }
std::string tmp_dir(const Workload& load) { return zarn_dir(load) + "/tmp"; }
std::string command_file(const Workload& load) { return tmp_dir(load) + "/commands.cmd"; }
std::string win_ini(const Workload& load) { return zarn_dir(load) + "/windows/win.ini"; }

// The index is relative to first_item: with prefix "p" and first_item 100, item 2 is "p102".
std::string item_name(const Workload& load, long i) { return load.prefix + std::to_string(load.first_item + i); }

std::string item_program(const Workload& load, long i) {
    std::string name = item_name(load, i);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "C:\\APPS\\" + name + ".EXE";
}

std::string item_executable(const Workload& load, long i) {
    std::string name = item_name(load, i);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + ".exe";
}

// `k` must be 0 to 3, as it is not checked: 0 is the image, 1 its mask, and 2 and 3 are files that
// write_workload leaves empty.
std::string item_file(const Workload& load, long i, int k) {
    static const char* const kSuffix[] = {".xpm", "-mask.xpm", ".tmp1", ".tmp2"};
    return tmp_dir(load) + "/" + item_name(load, i) + kSuffix[k];
}

std::string extension_name(const Workload& load, long j) { return load.ext_prefix + std::to_string(j); }

std::string extension_program(const Workload& load, long j) {
    // Returning here for zero items also keeps the modulo below from dividing by zero.
    if (!load.ext_programs || load.items == 0) return "C:\\APPS\\NOSUCH.EXE";
    // Extensions cycle through the items: with 3 items, extension 4 belongs to item 1.
    return item_program(load, j % load.items);
}

// `i` is the absolute item number, first_item included. The seed wraps modulo 2^32: image 1 starts
// from 0x1D81F5C6.
void item_rows(long i, bool mask, uint32_t rows[32]) {
    // xorshift32, seeded per image; never zero.
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u + (mask ? 0x9E3779B9u : 0x7F4A7C15u);
    // Xorshift maps zero to zero, so a zero seed would give 32 blank rows.
    if (x == 0) x = 1;
    for (int r = 0; r < 32; ++r) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        rows[r] = x;
    }
}

std::string xpm_text(const uint32_t rows[32]) {
    std::string out =
        "/* XPM */\nstatic char *icon[] = {\n/* width height ncolors chars_per_pixel */\n\"32 32 2 1\",\n"
        "/* colors */\n\"0 c #FFFFFF\",\n\"1 c #000000\",\n/* pixels */\n";
    for (int r = 0; r < 32; ++r) {
        out += '"';
        // The highest bit is the leftmost pixel, matching icon_text: row 0x80000001 starts and
        // ends with '1' here and becomes "0x8000, 0x0001," there.
        for (int b = 31; b >= 0; --b) out += (rows[r] >> b) & 1 ? '1' : '0';
        out += r < 31 ? "\",\n" : "\"\n";
    }
    out += "};\n";
    return out;
}

std::string icon_text(const uint32_t rows[32]) {
    std::string out = "/* Format_version=1, Width=32, Height=32, Depth=1, Valid_bits_per_item=16\n*/\n";
    char line[32];
    for (int r = 0; r < 32; ++r) {
        std::snprintf(line, sizeof line, "\t0x%04X, 0x%04X,\n", static_cast<unsigned>(rows[r] >> 16),
                      static_cast<unsigned>(rows[r] & 0xFFFF));
        out += line;
    }
    return out;
}

bool write_file(const std::string& path, const std::string& text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return false;
    size_t done = 0;
    while (done < text.size()) {
        // A write may be partial, so the loop resumes at `done`; empty text skips it and leaves an
        // empty file.
        ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool read_file(const std::string& path, std::string* out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    // A failed open leaves `*out` as it was, while a failed read leaves the bytes read so far.
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buf, static_cast<size_t>(n));
    }
}

namespace {

// An existing path counts as success, so a workload can be written again under the same root.
bool make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

std::string add_item_line(const Workload& load, long i) {
    return "[AddItem(" + item_program(load, i) + "," + item_name(load, i) + "," + item_file(load, i, 0) + "," +
           item_file(load, i, 1) + "," + item_file(load, i, 2) + "," + item_file(load, i, 3) + ",0)]\n";
}

}  // namespace

std::string command_text(const Workload& load) {
    std::string commands = "[ShowGroup(Benchmark,1)]\n";
    for (long i = 0; i < load.items; ++i) commands += add_item_line(load, i);
    return commands;
}

std::string win_ini_text(const Workload& load) {
    std::string ini = "[windows]\nload=\nrun=\n\n[Extensions]\n";
    for (long j = 0; j < load.extensions; ++j)
        ini += extension_name(load, j) + "=" + extension_program(load, j) + " ^." + extension_name(load, j) + "\n";
    ini += "\n[intl]\nsLanguage=enu\n";
    return ini;
}

bool write_workload(const Workload& load, std::string* error) {
    // Parents come before children because mkdir creates one level only; the parent of the root
    // must already exist.
    for (const std::string& dir : {load.root, home_dir(load), home_dir(load) + "/.cetables", zarn_dir(load),
                                   zarn_dir(load) + "/windows", tmp_dir(load)}) {
        if (!make_dir(dir)) {
            *error = "cannot create " + dir;
            return false;
        }
    }
    uint32_t rows[32];
    for (long i = 0; i < load.items; ++i) {
        bool ok = true;
        if (load.images) {
            item_rows(load.first_item + i, false, rows);
            ok = write_file(item_file(load, i, 0), xpm_text(rows));
            item_rows(load.first_item + i, true, rows);
            ok = ok && write_file(item_file(load, i, 1), xpm_text(rows));
        }
        // Once `ok` is false, the remaining writes of this item are skipped.
        ok = ok && write_file(item_file(load, i, 2), "") && write_file(item_file(load, i, 3), "");
        if (!ok) {
            *error = "cannot write the files of item " + item_name(load, i);
            return false;
        }
    }
    if (!write_file(command_file(load), command_text(load)) || !write_file(win_ini(load), win_ini_text(load))) {
        *error = "cannot write the command file or win.ini under " + load.root;
        return false;
    }
    return true;
}

}  // namespace bench
