// The benchmark's scenarios: seeding, the floor check, the workloads W1 and
// W2, sync counts, scaling, the large run and the readers, each turned into
// rows of the result table.
#pragma once

#include <string>
#include <vector>

namespace bench {

/// The knobs of one benchmark run; zero means "the default" (see setup).
struct Options {
    bool quick = false;  // smaller sizes and one repetition: a smoke run
    int reps = 0;        // repetitions of each timed comparison
    long records = 0;    // program items per scaling run
    long big = 0;        // program items of the large run
    std::string build;   // the build directory holding the binaries
    std::string disk;    // a directory on disk for the disk figures
};

/// Where everything is, once checked.
struct Bench {
    Options o;
    std::string zarnce, cedb, floor, preload, spawn;
    std::string disk_base;   // below Options::disk
    std::string tmpfs_base;  // below /tmp when that is a tmpfs; else empty
    std::string fast_base;   // tmpfs_base, else disk_base: seeds and checks
    std::vector<std::string> notes;
};

/// One line of the result table.
struct Row {
    std::string name, tool, floor, ratio, target, result;
};

/// Finds the binaries under `o.build`, picks the directories and checks that
/// no lock file is held. Returns false with a message in `*error` when the
/// benchmark cannot run.
bool setup(const Options& o, Bench* b, std::string* error);

/// Runs every scenario and appends its rows to `*rows`. Returns false with a
/// message in `*error` when a run fails or the floor program does not leave
/// the tool's dump and icon bytes; the rows so far stay.
bool run_all(Bench& b, std::vector<Row>* rows, std::string* error);

}  // namespace bench
