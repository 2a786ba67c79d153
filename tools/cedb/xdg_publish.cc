// Running `cedb xdg-sync`: brings the published files and mimeapps.list to
// the plan of xdg_sync.cc through the desktop library, then runs the
// desktop's update tools.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cache_tools.h"
#include "ce_admin.h"
#include "handles.h"
#include "mime_xml.h"
#include "png_icon.h"
#include "publish.h"
#include "xdg_sync.h"

namespace xdg_sync {
namespace {

// Whether the bytes of published file `relative` carry our mark.
bool carries_mark(const std::string& relative, const std::string& bytes) {
    if (relative.ends_with(".desktop")) return publish::has_line(bytes, kMark);
    if (relative.ends_with(".png")) return png_icon::has_mark(bytes);
    return bytes.find(std::string("<!-- ") + kMark) != std::string::npos;
}

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '/' ? std::string(v) : fallback;
}

std::vector<std::string> split_dirs(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string d = list.substr(start, end - start);
        if (!d.empty() && d[0] == '/') out.push_back(d);
        start = end + 1;
    }
    return out;
}

// How a sync tells of what it changes.
enum class Mode {
    quiet,    // changes, and says nothing of what went well
    verbose,  // changes, and prints each change it made
    dry_run,  // changes nothing, and prints each change it would make
};

// Collects the messages and the status of one sync, and decides, by its
// mode, whether the steps change anything.
struct Report {
    cedb::Outcome outcome;
    Mode mode = Mode::quiet;
    void note(const std::string& message) { outcome.err += "cedb: xdg-sync: " + message + "\n"; }
    void fail(const std::string& message) {
        note(message);
        outcome.status = cedb::kError;
    }
    // Whether the steps are to change files and run tools.
    bool acts() const { return mode != Mode::dry_run; }
    // Makes one change to file `path` by calling `make` (which returns "" or
    // a reason), and tells of it: in a dry run "would VERB PATH" and `make`
    // is not called; when verbose "DONE PATH" once it is made. A failure is
    // reported on standard error. Returns false when the change failed.
    template <typename Make>
    bool change(const char* verb, const char* done, const std::string& path, Make make) {
        if (!acts()) {
            outcome.out += std::string("would ") + verb + " " + path + "\n";
            return true;
        }
        std::string failure = make();
        if (!failure.empty()) {
            fail(failure);
            return false;
        }
        if (mode == Mode::verbose) outcome.out += std::string(done) + " " + path + "\n";
        return true;
    }
};

// What bringing the folders to the plan found and did.
struct Published {
    std::set<std::string> owned_ids;      // our desktop ids, before and now
    std::set<std::string> blocked_ids;  // planned ids whose desktop file is not ours or not written
    std::set<std::string>
        undefined_ids;  // planned ids whose MIME package is not ours or not written
    std::map<std::string, bool> changed;  // per folder
};

// Fills `*places` from the environment. Returns "" or a reason.
std::string find_places(Places* places) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return "HOME is not set";
    places->home = home;
    places->data_home = env_or("XDG_DATA_HOME", places->home + "/.local/share");
    places->config_home = env_or("XDG_CONFIG_HOME", places->home + "/.config");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    places->data_dirs =
        split_dirs(dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share");
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof self) return "cannot find this program's path";
    places->cedb.assign(self, static_cast<size_t>(n));
    return "";
}

// Reads the database and plans what to publish. Returns "" or a reason.
std::string plan_from_database(const Places& places, Plan* plan) {
    ce_admin::Database db;
    std::string error;
    std::vector<ce_admin::Namespace> all;
    ce_admin::Opened opened = ce_admin::open_user(places.home, &db, &error);
    if (opened == ce_admin::Opened::failed) return error;
    if (opened == ce_admin::Opened::ok) {
        error = ce_admin::read_all(db, &all);
        if (!error.empty()) return error;
    }
    std::vector<std::string> passed_over;
    std::vector<LauncherType> types = launcher_types(all, &passed_over);
    *plan = make_plan(types, mime_xml::system_globs(places.data_dirs), places);
    plan->warnings.insert(plan->warnings.begin(), passed_over.begin(), passed_over.end());
    return "";
}

// Brings each published folder to the plan: removes our files that are no
// longer planned, writes the planned ones whose bytes differ, and leaves
// alone every zarn-* file without our mark.
Published publish_files(const Places& places, const Plan& plan, Report* report) {
    Published done;
    const std::pair<const char*, const char*> folders[] = {
        {kAppsDir, ".desktop"}, {kIconsDir, ".png"}, {kMimeDir, ".xml"}};
    for (const auto& [folder, suffix] : folders) {
        const std::string prefix = std::string(folder) + "/";
        std::set<std::string> mine, foreign;
        for (const auto& n : publish::names_in(places.data_home + "/" + folder, "zarn-", suffix)) {
            std::string relative = prefix + n, bytes;
            if (publish::read_whole(places.data_home + "/" + relative, &bytes) == 0 &&
                carries_mark(relative, bytes)) {
                mine.insert(relative);
                if (folder == std::string(kAppsDir)) done.owned_ids.insert(n);
            } else {
                foreign.insert(relative);
            }
        }
        for (const auto& relative : mine) {
            if (plan.files.count(relative)) continue;
            std::string path = places.data_home + "/" + relative;
            report->change("remove", "removed", path, [&]() -> std::string {
                if (unlink(path.c_str()) == 0 || errno == ENOENT) return "";
                return "cannot remove " + path + ": " + std::strerror(errno);
            });
            done.changed[folder] = true;
        }
        for (const auto& [relative, bytes] : plan.files) {
            if (!relative.starts_with(prefix)) continue;
            std::string path = places.data_home + "/" + relative, old;
            // mimeapps.list names no entry, and no MIME type, that is not in place.
            auto id = plan.desktop_of_file.find(relative);
            const bool apps = folder == std::string(kAppsDir);
            const bool mime = folder == std::string(kMimeDir);
            auto not_written = [&] {
                if (id == plan.desktop_of_file.end()) return;
                if (apps) done.blocked_ids.insert(id->second);
                if (mime) done.undefined_ids.insert(id->second);
            };
            if (foreign.count(relative)) {
                report->note(path + " left alone: cedb did not write it");
                not_written();
                continue;
            }
            const bool present = mine.count(relative) && publish::read_whole(path, &old) == 0;
            if (present && old == bytes) continue;
            if (!report->change(present ? "change" : "write", present ? "changed" : "wrote", path,
                                [&] { return publish::write_atomically(path, bytes, 0644); }))
                not_written();
            done.changed[folder] = true;
        }
    }
    for (const auto& [relative, id] : plan.desktop_of_file)
        if (!done.blocked_ids.count(id)) done.owned_ids.insert(id);
    return done;
}

// The path of the user's mimeapps.list. A mimeapps.list that is a link (say
// into a dotfiles folder) is edited where it points.
std::string mimeapps_path(const Places& places) {
    std::string path = places.config_home + "/mimeapps.list";
    char target[PATH_MAX];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        realpath(path.c_str(), target) != nullptr)
        path = target;
    return path;
}

// Removes what killed syncs left in the folders that a sync writes. The
// caller holds the sync lock, so no other sync is writing there now.
void remove_leftovers(const Places& places) {
    std::string mimeapps = mimeapps_path(places);
    std::vector<std::string> folders = {mimeapps.substr(0, mimeapps.find_last_of('/'))};
    for (const char* f : {kAppsDir, kIconsDir, kMimeDir})
        folders.push_back(places.data_home + "/" + f);
    for (const std::string& folder : folders) publish::remove_leftover_temporaries(folder);
}

// Brings the user's mimeapps.list to the plan's associations, leaving out
// the blocked ids.
void update_mimeapps(const Places& places, const Plan& plan, const Published& done,
                     Report* report) {
    // A default names the entry for a MIME type that its package defines.
    auto without_blocked = [&](mimeapps::Wanted wanted, bool defaults) {
        for (auto& [mime, ids] : wanted)
            std::erase_if(ids, [&](const std::string& id) {
                return done.blocked_ids.count(id) > 0 ||
                       (defaults && done.undefined_ids.count(id) > 0);
            });
        return wanted;
    };
    std::string path = mimeapps_path(places), old;
    struct stat st;
    int rc = publish::read_whole(path, &old, bounded_file::kListLimit);
    if (rc != 0 && rc != ENOENT)
        return report->fail(path + ": " + bounded_file::describe(rc, bounded_file::kListLimit) +
                            "; mimeapps.list left as it is");
    std::string now = mimeapps::edit(
        old, [&](std::string_view id) { return done.owned_ids.count(std::string(id)) > 0; },
        without_blocked(plan.defaults, true), without_blocked(plan.added, false));
    if (now == old) return;
    const bool present = rc != ENOENT;
    report->change(present ? "change" : "write", present ? "changed" : "wrote", path, [&] {
        mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        return publish::write_atomically(path, now, mode);
    });
}

// Returns the path of a zarn-* name in `folder` that is, or links to,
// something other than a regular file; "" when there is none.
std::string special_zarn_file(const std::string& folder) {
    for (const auto& n : publish::names_in(folder, "zarn-", "")) {
        std::string path = folder + "/" + n;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path;
    }
    return "";
}

// Runs the desktop's cache tools on the folders that changed.
void update_caches(const Places& places, const Published& done, Report* report) {
    struct Tool {
        const char* folder;
        std::vector<std::string> argv;
    };
    const Tool tools[] = {
        {kAppsDir, {"update-desktop-database", "-q", places.data_home + "/applications"}},
        {kMimeDir, {"update-mime-database", places.data_home + "/mime"}},
        {kIconsDir,
         {"gtk-update-icon-cache", "-q", "-t", "-f", places.data_home + "/icons/hicolor"}},
    };
    for (const Tool& tool : tools) {
        auto changed = done.changed.find(tool.folder);
        struct stat st;
        if (!report->acts() || changed == done.changed.end() ||
            stat(tool.argv.back().c_str(), &st) != 0)
            continue;
        // The tool reads every file of the folder, and would wait for ever on a pipe.
        std::string odd = special_zarn_file(places.data_home + "/" + tool.folder);
        if (!odd.empty()) {
            report->note(tool.argv[0] + " not run: " + odd + " is not a regular file");
            continue;
        }
        std::string failure = cache_tools::run_tool(tool.argv);
        if (!failure.empty()) report->fail(failure);
    }
}

}  // namespace

cedb::Outcome run_xdg_sync(const std::vector<std::string>& args) {
    bool remove = false;
    Report report;
    for (const auto& a : args) {
        if (a == "--remove") {
            remove = true;
        } else if (a == "--dry-run") {
            report.mode = Mode::dry_run;
        } else if (a == "--verbose" || a == "-v") {
            if (report.mode == Mode::quiet) report.mode = Mode::verbose;
        } else {
            return cedb::usage_error("xdg-sync: unknown argument: " + a);
        }
    }
    Places places;
    Plan plan;
    std::string error = find_places(&places);
    // One sync at a time per data folder, from reading the database to the
    // last write; the temporaries that a killed one left are then no one's.
    // (A missing data folder holds none, and the first write makes it.)
    UniqueFd sync_lock(error.empty() ? publish::lock_folder(places.data_home) : -1);
    if (error.empty() && !remove) error = plan_from_database(places, &plan);
    if (!error.empty()) {
        report.fail(error);
        return report.outcome;
    }
    for (const auto& w : plan.warnings) report.note(w);
    if (sync_lock) remove_leftovers(places);
    Published done = publish_files(places, plan, &report);
    update_mimeapps(places, plan, done, &report);
    update_caches(places, done, &report);
    return report.outcome;
}

}  // namespace xdg_sync
