// In-process throughput of the tool's readers and of its XPM converter.
#pragma once

#include <string>

namespace bench {

/// Throughput figures of one measurement.
struct ReaderFigures {
    double command_mb_s = 0;     // command file read into records
    double win_ini_mb_s = 0;     // win.ini's [Extensions] read into records
    double converter_mb_s = 0;   // XPM bytes converted into icon files
    double convert_us = 0;       // per image: convert_xpm_to_icon
    double plain_us = 0;         // per image: read the XPM, write its bytes
    double command_bytes = 0, win_ini_bytes = 0, image_bytes = 0;
    long command_records = 0, win_ini_records = 0, images = 0;
};

/// Measures, under directory `dir` (created; removed afterwards), reading a
/// command file of `items` AddItem lines and a win.ini of `extensions`
/// entries, and converting `images` XPM images, each figure the median of
/// `reps` repetitions in this process's CPU time (converter and plain copy
/// alternate). Sets ZARNDIR and
/// HOME of this process. Returns false with a message in `*error` on a
/// failure.
bool measure_readers(const std::string& dir, long items, long extensions, long images, int reps,
                     ReaderFigures* out, std::string* error);

}  // namespace bench
