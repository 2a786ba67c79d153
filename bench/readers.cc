/*
 * Times how fast this process parses a command file and a win.ini and converts XPM images, in CPU
 * time. measure_readers writes the inputs first, points the environment at them, runs each timing
 * once per repetition and only then turns the medians into rates. Image conversion is timed
 * against a plain read, write and rename of the same bytes, and the record counts of the last
 * repetition serve as a check that the parsers built what was written.
 */
#include "readers.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <cstdlib>
#include <vector>

#include "handles.h"
#include "icon/xpm.h"
#include "input/command_file.h"
#include "input/win_ini.h"
#include "measure.h"
#include "workload.h"
#include "zarnce.h"

namespace bench {

namespace {

// This process's CPU time in seconds: other load on the machine does not count.
double cpu_now() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double since(double start) { return cpu_now() - start; }

// Reads `path` as the tool reads a command file; returns the seconds taken
// and the records built in `*records`.
double time_command_file(const std::string& path, long* records) {
    AddItemRecord* head = nullptr;
    auto start = cpu_now();
    parse_command_file(path.c_str(), &head);
    double s = since(start);
    // Counting starts only after the time is taken, so walking the list adds nothing to the
    // figure.
    OwnedList<AddItemRecord> owned(head);
    *records = 0;
    for (const AddItemRecord* r = head; r != nullptr; r = r->next) ++*records;
    return s;
}

double time_win_ini(long* records) {
    ExtensionRecord* head = nullptr;
    auto start = cpu_now();
    // No path is passed: measure_readers has put the file at windows/win.ini under the directory
    // it sets as ZARNDIR, and must do so before this runs.
    parse_win_ini(&head);
    double s = since(start);
    OwnedList<ExtensionRecord> owned(head);
    *records = 0;
    for (const ExtensionRecord* r = head; r != nullptr; r = r->next) ++*records;
    return s;
}

// The comparison for the converter: the same bytes read whole and written
// the way an icon must be written, as a new file renamed over the old one so
// that no reader sees half of it (writing over the old file in place would
// be cheaper, and unsafe).
bool plain_copy(const std::string& from, const std::string& to) {
    std::string bytes;
    const std::string temp = to + ".new";
    return read_file(from, &bytes) && write_file(temp, bytes) && std::rename(temp.c_str(), to.c_str()) == 0;
}

}  // namespace

bool measure_readers(const std::string& dir, long items, long extensions, long images, int reps,
                     ReaderFigures* out, std::string* error) {
    Workload load;
    load.root = dir;
    load.items = items;
    load.extensions = extensions;
    // The mkdir below fails on an existing folder, so leftovers of an earlier run have to go
    // first.
    remove_tree(dir);
    std::string text = command_text(load), ini = win_ini_text(load);
    std::string cmd_path = dir + "/commands.cmd";
    if (::mkdir(dir.c_str(), 0755) != 0 || ::mkdir((dir + "/windows").c_str(), 0755) != 0 ||
        !write_file(cmd_path, text) || !write_file(dir + "/windows/win.ini", ini)) {
        *error = "cannot write the reader inputs under " + dir;
        return false;
    }
    ::setenv("ZARNDIR", dir.c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    std::vector<std::string> xpms, icons, copies;
    double image_bytes = 0;
    uint32_t rows[32];
    for (long i = 0; i < images; ++i) {
        item_rows(i, i % 2 == 1, rows);
        std::string xpm = xpm_text(rows);
        image_bytes += static_cast<double>(xpm.size());
        xpms.push_back(dir + "/img" + std::to_string(i) + ".xpm");
        icons.push_back(dir + "/img" + std::to_string(i) + ".icon");
        copies.push_back(dir + "/img" + std::to_string(i) + ".copy");
        if (!write_file(xpms.back(), xpm)) {
            *error = "cannot write " + xpms.back();
            return false;
        }
    }
    std::vector<double> cmd_s, ini_s, conv_s, plain_s;
    for (int r = 0; r < reps; ++r) {
        cmd_s.push_back(time_command_file(cmd_path, &out->command_records));
        ini_s.push_back(time_win_ini(&out->win_ini_records));
        for (int turn = 0; turn < 2; ++turn) {
            // Repetition 0 times the converter first, repetition 1 the plain copy, so the first
            // place alternates between them.
            bool converter = (turn + r) % 2 == 0;
            auto start = cpu_now();
            bool ok = true;
            for (long i = 0; i < images; ++i) {
                const size_t k = static_cast<size_t>(i);
                // `ok` stands last so that one failed image does not short-circuit the calls for
                // the images after it.
                ok = (converter ? convert_xpm_to_icon(xpms[k].c_str(), icons[k].c_str()) == 1
                                : plain_copy(xpms[k], copies[k])) &&
                     ok;
            }
            (converter ? conv_s : plain_s).push_back(since(start));
            if (!ok) {
                *error = converter ? "an image did not convert" : "an image could not be copied";
                return false;
            }
        }
    }
    remove_tree(dir);
    const double mb = 1e6;
    out->command_bytes = static_cast<double>(text.size());
    out->win_ini_bytes = static_cast<double>(ini.size());
    out->image_bytes = image_bytes;
    out->images = images;
    out->command_mb_s = out->command_bytes / mb / median(cmd_s);
    out->win_ini_mb_s = out->win_ini_bytes / mb / median(ini_s);
    out->converter_mb_s = images > 0 ? image_bytes / mb / median(conv_s) : 0;
    // Median seconds for the whole batch become microseconds per image: 0.1 s over 2000 images is
    // 50 us.
    out->convert_us = images > 0 ? median(conv_s) * 1e6 / static_cast<double>(images) : 0;
    out->plain_us = images > 0 ? median(plain_s) * 1e6 / static_cast<double>(images) : 0;
    // A wrong count returns false with `*error` untouched; run_all fills in the message when it
    // finds it empty.
    return out->command_records == items && out->win_ini_records == extensions;
}

}  // namespace bench
