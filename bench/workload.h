// The benchmark's workload: program items with their XPM images, extensions
// in win.ini, and the names and bytes that a run must leave behind. The
// generator and the floor program share these functions, so both agree on
// every name, value and icon byte.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

/// One workload, laid out under `root`:
///   root/home              HOME (with .cetables)
///   root/zarn              ZARNDIR; root/zarn/windows/win.ini
///   root/zarn/tmp          the command file commands.cmd, the XPM images
///                          and the scratch files of the items
struct Workload {
    std::string root;
    std::string prefix = "Prog";  // item names: prefix + index
    long first_item = 0;          // index of the first item
    long items = 0;               // AddItem lines
    bool images = true;           // write the two XPM images of each item
    std::string ext_prefix = "x"; // extensions: ext_prefix + index
    long extensions = 0;          // lines of the [Extensions] section
    bool ext_programs = true;     // extensions name items as their program
};

/// The command-line form of a Workload, shared by zbench_gen and zarn_floor.
inline constexpr const char* kWorkloadUsage =
    "--root DIR [--prefix P] [--first I] [--items N] [--images 0|1]\n"
    "       [--ext-prefix X] [--extensions M] [--ext-programs 0|1]";

/// Reads `argv` (option-value pairs as in kWorkloadUsage) into `*load`. Returns
/// false on an unknown option, a missing value or a missing --root.
bool parse_workload_args(int argc, char** argv, Workload* load);

/// Paths of a workload's pieces.
std::string home_dir(const Workload& load);
std::string zarn_dir(const Workload& load);
std::string tmp_dir(const Workload& load);
std::string command_file(const Workload& load);
std::string win_ini(const Workload& load);

/// The name of item `i` (prefix + i) and its Windows command line
/// ("C:\APPS\" + upper-cased name + ".EXE").
std::string item_name(const Workload& load, long i);
std::string item_program(const Workload& load, long i);
/// The lower-cased executable name that the item is bound under ("progN.exe").
std::string item_executable(const Workload& load, long i);
/// Paths of item `i`'s icon image, mask image and two scratch files (k 0..3).
std::string item_file(const Workload& load, long i, int k);

/// Extension `j` (ext_prefix + j) and the program that win.ini names for it:
/// the program of item j modulo the item count, or a program no item has.
std::string extension_name(const Workload& load, long j);
std::string extension_program(const Workload& load, long j);

/// The 32 rows of 32 pixels of item `i`'s icon (mask false) or mask (true),
/// bit 31 being the leftmost pixel; deterministic in `i` and `mask`.
void item_rows(long i, bool mask, uint32_t rows[32]);

/// The XPM image and the icon file of the given rows.
std::string xpm_text(const uint32_t rows[32]);
std::string icon_text(const uint32_t rows[32]);

/// The text of the command file and of win.ini for `load`.
std::string command_text(const Workload& load);
std::string win_ini_text(const Workload& load);

/// Creates the directories and writes every input file of `load`: the
/// command file, the images, empty scratch files and win.ini. Returns false
/// with a message in `*error` when a file cannot be written.
bool write_workload(const Workload& load, std::string* error);

/// Writes `text` to `path` (created or truncated, mode 0644). Returns false
/// when it cannot be written whole.
bool write_file(const std::string& path, const std::string& text);

/// Reads the whole file at `path` into `*out`. Returns false when it cannot.
bool read_file(const std::string& path, std::string* out);

}  // namespace bench
