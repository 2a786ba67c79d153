// zbench_desktop: the benchmark behind `make bench-desktop`. It times
// `cedb xdg-sync` for 10, 100 and 1,000 programs with as many extensions,
// on disk, against a floor measured in the same run, and times one sync
// over large system association lists ("hostile lists").
//
// For each size, each repetition starts from the same database, which the
// real zarnce wrote from a generated command file and win.ini, and times:
//   the first sync into empty XDG folders;
//   the floor over the tree it published: zbench_desktop_floor writing the
//   sync's own files (temporaries, one syncfs, renames), then the desktop's
//   three update tools once over that copy;
//   a sync that changes nothing;
//   the sync after zarnce registered one more program (and extension);
//   `cedb xdg-sync --remove`.
// Every figure is the median of the repetitions. It only runs the two
// tools, so it keeps working whatever the sync does inside.
//
//   zbench_desktop --build DIR --disk DIR [--quick] [--smoke] [--hostile-only] [--reps N]
//
// --quick runs only 10 and 100 programs; --smoke runs 10 programs and a
// small hostile case once (the test suite's run); --hostile-only runs only
// the hostile case. With ZBENCH_KEEP set in its environment, the work
// folders stay for a look at what the sync left. Run it in a private /tmp
// (tests/private_tmp.sh): zarnce takes /tmp/zarn.celock. Exit status 0
// whatever the targets say; 1 when a run fails; 2 on a usage error.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_hostile.h"
#include "measure.h"
#include "run/lock.h"
#include "workload.h"

namespace {

namespace fs = std::filesystem;
using bench::RunResult;
using bench::Workload;

// The system data folders of the main rows: the machine's own, so that the
// sync and the update tools see what they see on a real desktop.
constexpr const char* kSystemDataDirs = "/usr/local/share:/usr/share";
// The figures the targets hold at, and the size they are judged at.
constexpr long kJudgedSize = 100;
constexpr double kFirstTarget = 1.3, kNothingTarget = 0.1, kOneMoreTarget = 0.7;
constexpr double kHostileTarget = 2.0;  // seconds
// Programs of the hostile case: its cost is in the extensions and lists.
constexpr long kHostilePrograms = 10;

struct Options {
    std::string build, disk;
    bool quick = false, smoke = false, hostile_only = false;
    int reps = 0;
};

struct Bench {
    Options o;
    std::string zarnce, cedb, floor, base;
    std::vector<std::string> notes;
};

struct Row {
    std::string name, sync, floor, ratio, target, result;
};

// One user: HOME with its XDG folders, ZARNDIR, and the system folders it sees.
struct User {
    std::string root, data_dirs, config_dirs;
    std::string home() const { return root + "/home"; }
    std::string data() const { return home() + "/.local/share"; }
    std::string config() const { return home() + "/.config"; }
    std::string saved() const { return root + "/saved-cetables"; }
};

void progress(const std::string& what) {
    std::fprintf(stderr, "zbench_desktop: %s\n", what.c_str());
}

std::string fmt(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string seconds(double s) { return fmt("%.3f s", s); }

std::vector<std::string> environment(const User& u) {
    std::vector<std::string> env = {"HOME=" + u.home(),
                                    "ZARNDIR=" + u.root + "/zarn",
                                    "PATH=/usr/bin:/bin",
                                    "LC_ALL=C",
                                    "XDG_DATA_HOME=" + u.data(),
                                    "XDG_CONFIG_HOME=" + u.config(),
                                    "XDG_DATA_DIRS=" + u.data_dirs};
    if (!u.config_dirs.empty()) env.push_back("XDG_CONFIG_DIRS=" + u.config_dirs);
    return env;
}

// Runs `argv` as `u`, its standard output kept in the user's folder.
bool run_as(const User& u, const std::vector<std::string>& argv, RunResult* res,
            std::string* error) {
    *res = bench::run_child(argv, environment(u), u.root + "/last-output.txt");
    if (res->status == 0) return true;
    *error = argv[0] + (argv.size() > 1 ? " " + argv[1] : "") + " exited with " +
             std::to_string(res->status) + " under " + u.root;
    return false;
}

// Registers `load` with the real zarnce (it writes the command file, the
// images and win.ini into the user's folders first).
bool register_programs(const Bench& b, const User& u, const Workload& load, std::string* error) {
    RunResult res;
    return bench::write_workload(load, error) &&
           run_as(u, {b.zarnce, bench::command_file(load)}, &res, error);
}

bool copy_tree(const std::string& from, const std::string& to, std::string* error) {
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) *error = "cannot copy " + from + " to " + to + ": " + ec.message();
    return !ec;
}

// Back to the registered database with nothing published.
bool restore(const User& u, std::string* error) {
    for (const std::string& dir : {u.home() + "/.cetables", u.home() + "/.local", u.config()})
        bench::remove_tree(dir);
    return copy_tree(u.saved(), u.home() + "/.cetables", error);
}

// Registers `load` and keeps its database for restore().
bool seed_user(const Bench& b, const User& u, const Workload& load, std::string* error) {
    bench::remove_tree(u.root);
    progress("registering " + std::to_string(load.items) + " programs and " +
             std::to_string(load.extensions) + " extensions with zarnce");
    return register_programs(b, u, load, error) &&
           copy_tree(u.home() + "/.cetables", u.saved(), error);
}

// Times one sync (with `flag`, if any) on a quiet file system.
bool timed_sync(const Bench& b, const User& u, const std::string& flag, double* out,
                std::string* error) {
    ::sync();
    std::vector<std::string> argv = {b.cedb, "xdg-sync"};
    if (!flag.empty()) argv.push_back(flag);
    RunResult res;
    if (!run_as(u, argv, &res, error)) return false;
    *out = res.seconds;
    return true;
}

// The desktop's update tools as the sync runs them over a data folder.
std::vector<std::vector<std::string>> update_tools(const std::string& data) {
    return {{"/usr/bin/update-desktop-database", "-q", data + "/applications"},
            {"/usr/bin/update-mime-database", data + "/mime"},
            {"/usr/bin/gtk-update-icon-cache", "-q", "-t", "-f", data + "/icons/hicolor"}};
}

struct Floor {
    double write_s = 0, tools_s = 0;
    long files = 0, bytes = 0;
};

// The floor over the tree that `u`'s first sync published: the writer puts
// a copy of it in place, then the three tools run once over the copy.
bool measure_floor(Bench& b, const User& u, Floor* out, std::string* error) {
    User copy = u;
    copy.root = u.root + "/floor";
    bench::remove_tree(copy.root);
    std::error_code ec;
    fs::create_directories(copy.root, ec);
    ::sync();
    RunResult res;
    if (!run_as(copy,
                {b.floor, "--from", u.data(), "--to", copy.data(), "--from", u.config(), "--to",
                 copy.config()},
                &res, error))
        return false;
    std::string report;
    double s = 0;
    if (!bench::read_file(copy.root + "/last-output.txt", &report) ||
        std::sscanf(report.c_str(), "files %ld bytes %ld seconds %lf", &out->files, &out->bytes,
                    &s) != 3) {
        *error = "cannot read the floor program's report";
        return false;
    }
    out->write_s = s;
    out->tools_s = 0;
    for (const auto& tool : update_tools(copy.data())) {
        if (::access(tool[0].c_str(), X_OK) != 0) {
            const std::string note = tool[0] + " is not installed: the floor goes without it";
            if (std::find(b.notes.begin(), b.notes.end(), note) == b.notes.end())
                b.notes.push_back(note);
            continue;
        }
        if (!run_as(copy, tool, &res, error)) return false;
        out->tools_s += res.seconds;
    }
    bench::remove_tree(copy.root);
    return true;
}

std::string ratio_text(double a, double b) { return b > 0 ? fmt("%.2fx", a / b) : "-"; }

// A row of a sync against the floor, judged at kJudgedSize programs.
Row against_floor(const std::string& name, double sync, double floor, long size, double target) {
    const bool judged = size == kJudgedSize;
    return {name,
            seconds(sync),
            seconds(floor),
            ratio_text(sync, floor),
            judged ? "<= " + fmt("%.2fx", target) + " floor" : "-",
            judged ? (floor > 0 && sync <= target * floor ? "met" : "not met") : "-"};
}

bool size_rows(Bench& b, long n, std::vector<Row>* rows, std::string* error) {
    User u{b.base + "/programs-" + std::to_string(n), kSystemDataDirs, ""};
    Workload load;
    load.root = u.root;
    load.items = n;
    load.extensions = n;
    load.ext_prefix = "zx";
    if (!seed_user(b, u, load, error)) return false;
    Workload more = load;
    more.first_item = n;
    more.items = 1;
    more.extensions = 1;
    more.ext_prefix = "zy";
    std::vector<double> first, nothing, one_more, removal, floor, write, tools;
    Floor f;
    for (int r = 0; r < b.o.reps; ++r) {
        progress(std::to_string(n) + " programs, repetition " + std::to_string(r + 1) + " of " +
                 std::to_string(b.o.reps));
        double t = 0;
        if (!restore(u, error) || !timed_sync(b, u, "", &t, error)) return false;
        first.push_back(t);
        if (!measure_floor(b, u, &f, error)) return false;
        write.push_back(f.write_s);
        tools.push_back(f.tools_s);
        floor.push_back(f.write_s + f.tools_s);
        if (!timed_sync(b, u, "", &t, error)) return false;
        nothing.push_back(t);
        if (!register_programs(b, u, more, error) || !timed_sync(b, u, "", &t, error)) return false;
        one_more.push_back(t);
        if (!timed_sync(b, u, "--remove", &t, error)) return false;
        removal.push_back(t);
    }
    const std::string size = std::to_string(n) + " programs: ";
    const double fl = bench::median(floor);
    rows->push_back(against_floor(size + "first sync", bench::median(first), fl, n, kFirstTarget));
    rows->push_back(against_floor(size + "sync that changes nothing", bench::median(nothing), fl, n,
                                  kNothingTarget));
    rows->push_back(against_floor(size + "sync after one more program", bench::median(one_more), fl,
                                  n, kOneMoreTarget));
    rows->push_back({size + "floor: writing " + std::to_string(f.files) + " files (" +
                         fmt("%.1f MB", static_cast<double>(f.bytes) / 1e6) + ")",
                     "-", seconds(bench::median(write)), "-", "-", "-"});
    rows->push_back({size + "floor: the three update tools", "-", seconds(bench::median(tools)),
                     "-", "-", "-"});
    rows->push_back(
        {size + "xdg-sync --remove", seconds(bench::median(removal)), "-", "-", "-", "-"});
    if (std::getenv("ZBENCH_KEEP") == nullptr) bench::remove_tree(u.root);
    return true;
}

// One sync over the hostile fixture, and over the same fixture without its
// four lists, which shows what the lists cost.
bool hostile_rows(Bench& b, std::vector<Row>* rows, std::string* error) {
    bench::HostileShape shape;
    if (b.o.smoke) {
        shape.extensions = 10;
        shape.list_bytes = 32 * 1000;
    }
    User u{b.base + "/hostile", "", ""};
    Workload load;
    load.root = u.root;
    load.items = kHostilePrograms;
    load.extensions = shape.extensions;
    load.ext_prefix = shape.ext_prefix;
    if (!seed_user(b, u, load, error)) return false;
    bench::HostileFolders system;
    const std::string user_list = u.config() + "/mimeapps.list";
    if (!bench::write_hostile_fixture(shape, u.root + "/system", "", &system, error)) return false;
    bench::HostileShape no_lists = shape;
    no_lists.lists = false;
    bench::HostileFolders bare;
    if (!bench::write_hostile_fixture(no_lists, u.root + "/system-bare", "", &bare, error))
        return false;
    User plain = u;
    plain.data_dirs = bare.data_dir;
    plain.config_dirs = bare.config_dir;
    u.data_dirs = system.data_dir;
    u.config_dirs = system.config_dir;
    std::vector<double> hostile, without;
    for (int r = 0; r < b.o.reps; ++r) {
        progress("hostile lists, repetition " + std::to_string(r + 1) + " of " +
                 std::to_string(b.o.reps));
        double t = 0;
        bench::HostileFolders again;
        if (!restore(u, error) ||
            !write_hostile_fixture(shape, u.root + "/system", user_list, &again, error) ||
            !timed_sync(b, u, "", &t, error))
            return false;
        hostile.push_back(t);
        if (!restore(plain, error) || !timed_sync(b, plain, "", &t, error)) return false;
        without.push_back(t);
        // A run this far over its target is not worth repeating.
        if (hostile.back() > 10 * kHostileTarget && r + 1 < b.o.reps) {
            b.notes.push_back("the hostile-lists sync took over " +
                              fmt("%.0f", 10 * kHostileTarget) + " s: it was not repeated");
            break;
        }
    }
    const std::string shape_text =
        std::to_string(kHostilePrograms) + " programs, " + std::to_string(shape.extensions) +
        " known extensions, 4 lists of " +
        (shape.list_bytes >= 1000 * 1000
             ? fmt("%.1f MB", static_cast<double>(shape.list_bytes) / 1e6)
             : fmt("%.0f KB", static_cast<double>(shape.list_bytes) / 1e3));
    const double h = bench::median(hostile);
    rows->push_back({"hostile lists: one sync (" + shape_text + ")", seconds(h), "-", "-",
                     "<= " + fmt("%.2f s", kHostileTarget),
                     h <= kHostileTarget ? "met" : "not met"});
    rows->push_back({"hostile lists: the same without the four lists",
                     seconds(bench::median(without)), "-", "-", "-", "-"});
    b.notes.push_back(
        "hostile lists: XDG_DATA_DIRS and XDG_CONFIG_DIRS are a fixture (globs2, a subclass chain "
        "through every known type, mimeinfo.cache and mimeapps.list in the data folder, "
        "mimeapps.list in the config folder and the user's)");
    if (std::getenv("ZBENCH_KEEP") == nullptr) bench::remove_tree(u.root);
    return true;
}

void print_table(const std::vector<Row>& rows) {
    std::printf("\n%-84s %10s %10s %8s  %-16s %s\n", "measure", "sync", "floor", "ratio", "target",
                "result");
    std::printf("%s\n", std::string(142, '-').c_str());
    for (const Row& r : rows)
        std::printf("%-84s %10s %10s %8s  %-16s %s\n", r.name.c_str(), r.sync.c_str(),
                    r.floor.c_str(), r.ratio.c_str(), r.target.c_str(), r.result.c_str());
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--quick")
            o->quick = true;
        else if (a == "--smoke")
            o->smoke = true;
        else if (a == "--hostile-only")
            o->hostile_only = true;
        else if (a == "--build" && has_value)
            o->build = argv[++i];
        else if (a == "--disk" && has_value)
            o->disk = argv[++i];
        else if (a == "--reps" && has_value)
            o->reps = std::atoi(argv[++i]);
        else
            return false;
    }
    if (o->reps <= 0) o->reps = o->smoke ? 1 : 3;
    return !o->build.empty() && !o->disk.empty();
}

// Finds the programs and makes the work folder. Returns "" or a reason.
std::string setup(Bench* b) {
    std::error_code ec;
    const std::string build = fs::absolute(b->o.build, ec).string();
    b->zarnce = build + "/src/run/zarnce";
    b->cedb = build + "/tools/cedb/cedb";
    b->floor = build + "/bench/zbench_desktop_floor";
    for (const std::string& p : {b->zarnce, b->cedb, b->floor})
        if (::access(p.c_str(), X_OK) != 0) return p + " is missing; build first";
    if (::access(kLockPath, F_OK) == 0)
        return std::string(kLockPath) +
               " exists: run the benchmark in a private /tmp (tests/private_tmp.sh)";
    const std::string disk = fs::absolute(b->o.disk, ec).string();
    if (disk.find(',') != std::string::npos)
        return disk + " holds a comma, which the command file cannot carry";
    b->base = disk + "/zbench-desktop";
    bench::remove_tree(b->base);
    fs::create_directories(b->base, ec);
    if (ec) return "cannot create " + b->base + ": " + ec.message();
    if (bench::on_tmpfs(b->base))
        b->notes.push_back(disk + " is a tmpfs: the figures are not disk figures");
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    Bench b;
    if (!parse(argc, argv, &b.o)) {
        std::fprintf(stderr,
                     "usage: zbench_desktop --build DIR --disk DIR [--quick] [--smoke] "
                     "[--hostile-only] [--reps N]\n");
        return 2;
    }
    std::string error = setup(&b);
    std::vector<Row> rows;
    std::vector<long> sizes = {10, 100, 1000};
    if (b.o.quick) sizes = {10, 100};
    if (b.o.smoke) sizes = {10};
    if (b.o.hostile_only) sizes.clear();
    for (long n : sizes)
        if (error.empty()) size_rows(b, n, &rows, &error);
    if (error.empty()) hostile_rows(b, &rows, &error);
    print_table(rows);
    if (!error.empty()) {
        std::fprintf(stderr, "zbench_desktop: %s\n", error.c_str());
        return 1;
    }
    b.notes.insert(
        b.notes.begin(),
        {"cedb: " + b.cedb,
         "each size: N programs with N extensions registered by zarnce; HOME, XDG_DATA_HOME and "
         "XDG_CONFIG_HOME under " +
             b.base + "; XDG_DATA_DIRS=" + kSystemDataDirs +
             " (the machine's own), XDG_CONFIG_DIRS unset",
         "floor: the sync's own files of the first sync's tree written as temporaries, one syncfs, "
         "renames (" +
             b.floor +
             "), plus update-desktop-database, update-mime-database and "
             "gtk-update-icon-cache run once over that copy",
         "medians of " + std::to_string(b.o.reps) + " repetitions; targets judged at " +
             std::to_string(kJudgedSize) + " programs"});
    for (const std::string& note : b.notes) std::printf("note: %s\n", note.c_str());
    if (std::getenv("ZBENCH_KEEP") == nullptr) bench::remove_tree(b.base);
    return 0;
}
