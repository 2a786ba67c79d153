// Running `cedb xdg-sync`: brings the published files and mimeapps.list to
// the plan of xdg_sync.cc through the desktop library, then runs the
// desktop's update tools.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "cache_tools.h"
#include "ce_admin.h"
#include "default_app.h"
#include "handles.h"
#include "icon_paint.h"
#include "mime_xml.h"
#include "mimeapps.h"
#include "png_icon.h"
#include "publish.h"
#include "xdg_sync.h"

namespace xdg_sync {
namespace {

// Whether the bytes of published file `relative` carry our mark.
bool carries_mark(const std::string& relative, const std::string& bytes) {
    if (relative.ends_with(".desktop") || relative.ends_with(".directory"))
        return publish::has_line(bytes, kMark);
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

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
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

// What the sync made besides its zarn-* files, as kept in kStateFile:
// another application's id that it put in front of ours under a MIME type
// of the user's [Added Associations], and the folders (and mimeapps.list)
// that did not exist before it.
struct State {
    std::set<std::pair<std::string, std::string>> kept;  // (MIME type, id)
    std::set<std::string> created;                       // absolute paths
    bool operator==(const State&) const = default;
};

std::string state_text(const State& state) {
    std::string text = std::string("# ") + kMark +
                       ": what cedb xdg-sync made besides its zarn-* files; --remove reads it\n";
    for (const auto& [mime, id] : state.kept) text += "kept\t" + mime + "\t" + id + "\n";
    for (const auto& path : state.created) text += "created\t" + path + "\n";
    return text;
}

State read_state(const std::string& path) {
    State state;
    std::string text;
    if (publish::read_whole(path, &text) != 0 || !text.starts_with(std::string("# ") + kMark))
        return state;
    for (std::string_view view : publish::lines(text)) {
        std::string line(view);
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string word = line.substr(0, tab), rest = line.substr(tab + 1);
        size_t tab2 = rest.find('\t');
        if (word == "kept" && tab2 != std::string::npos)
            state.kept.emplace(rest.substr(0, tab2), rest.substr(tab2 + 1));
        else if (word == "created" && rest.starts_with("/"))
            state.created.insert(rest);
    }
    return state;
}

// One folder that the sync publishes into: under `base`, the files named
// PREFIX*SUFFIX; `cache` names the cache tool that reads it.
struct Folder {
    std::string base, relative, prefix, suffix, cache;
};

std::vector<Folder> folders_of(const Places& places, const Plan& plan) {
    std::vector<Folder> out = {{places.data_home, kAppsDir, "zarn-", ".desktop", "apps"},
                               {places.data_home, kMimeDir, "zarn-", ".xml", "mime"},
                               {places.data_home, kDirectoriesDir, "zarn-", ".directory", ""}};
    for (int size : icon_paint::kSizes) {
        out.push_back({places.data_home, icon_folder(size, "apps"), "zarn-", ".png", "icons"});
        out.push_back({places.data_home, icon_folder(size, "mimetypes"), "application-x-zarn-",
                       ".png", "icons"});
    }
    // The merged menu folders: those planned, and any other of an earlier sync.
    std::set<std::string> menus;
    for (const auto& [relative, bytes] : plan.config_files)
        menus.insert(relative.substr(0, relative.find_last_of('/')));
    for (const auto& name :
         publish::names_in(places.config_home + "/menus", "", "applications-merged"))
        menus.insert("menus/" + name);
    for (const auto& m : menus) out.push_back({places.config_home, m, "zarn-", ".menu", ""});
    return out;
}

// What bringing the folders to the plan found and did.
struct Published {
    std::set<std::string> owned_ids;    // our desktop ids, before and now
    std::set<std::string> blocked_ids;  // planned ids whose desktop file is not ours or not written
    std::set<std::string>
        undefined_ids;  // planned ids whose MIME package is not ours or not written
    std::map<std::string, bool> changed;  // per cache tool
};

// The folders and files from `path` up to, and not including, `top` that
// do not exist.
void note_missing(std::string path, const std::string& top, std::set<std::string>* missing) {
    while (path.size() > top.size() && path.starts_with(top + "/")) {
        if (exists(path)) return;
        missing->insert(path);
        path = path.substr(0, path.find_last_of('/'));
    }
}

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
    const char* config_dirs = std::getenv("XDG_CONFIG_DIRS");
    places->config_dirs =
        split_dirs(config_dirs != nullptr && *config_dirs != '\0' ? config_dirs : "/etc/xdg");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    places->desktops = default_app::desktop_names(desktop != nullptr ? desktop : "");
    // The menus that merge a folder of their own: the session's, and every
    // PREFIXapplications.menu installed, as a sync may run outside the session.
    std::set<std::string> prefixes;
    if (const char* prefix = std::getenv("XDG_MENU_PREFIX")) prefixes.insert(prefix);
    for (const auto& dir : places->config_dirs)
        for (const auto& name : publish::names_in(dir + "/menus", "", "applications.menu"))
            prefixes.insert(name.substr(0, name.size() - std::strlen("applications.menu")));
    prefixes.erase("");
    places->menu_prefixes.assign(prefixes.begin(), prefixes.end());
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof self) return "cannot find this program's path";
    const char* path = std::getenv("PATH");
    places->cedb =
        exec_name(std::string(self, static_cast<size_t>(n)), path != nullptr ? path : "");
    return "";
}

// The path of the user's mimeapps.list, where a link points.
std::string mimeapps_path(const Places& places) {
    std::string path = places.config_home + "/mimeapps.list";
    // A mimeapps.list that is a link (say into a dotfiles folder) is edited where it points.
    char target[PATH_MAX];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        realpath(path.c_str(), target) != nullptr)
        path = target;
    return path;
}

// Reads the database and plans what to publish. Returns "" or a reason.
std::string plan_from_database(const Places& places, const State& old, Plan* plan) {
    ce_admin::Database db;
    std::string error;
    std::vector<ce_admin::Namespace> all;
    ce_admin::Opened opened = ce_admin::open_user(places.home, &db, &error);
    if (opened == ce_admin::Opened::failed) return error;
    if (opened == ce_admin::Opened::ok) {
        error = ce_admin::read_all(db, &all);
        if (!error.empty()) return error;
    }
    // What opened a type before: leaving out our entries (a zarn-* id that
    // is not a file of someone else) and the ids we put in front of them.
    std::set<std::string> foreign;
    std::string apps = places.data_home + "/" + kAppsDir;
    for (const auto& n : publish::names_in(apps, "zarn-", ".desktop")) {
        std::string bytes;
        if (publish::read_whole(apps + "/" + n, &bytes) != 0 || !carries_mark(n, bytes))
            foreign.insert(n);
    }
    default_app::Folders folders{places.config_home, places.config_dirs, places.data_home,
                                 places.data_dirs, places.desktops};
    const std::string user_list = places.config_home + "/mimeapps.list";
    const std::string user_target = mimeapps_path(places);
    BeforeSync before = [&](const std::string& mime) {
        return default_app::before_sync(
            folders, mime, [&](const std::string& file, std::string_view id) {
                std::string i(id);
                if (i.starts_with("zarn-") && !foreign.count(i)) return true;
                return (file == user_list || file == user_target) && old.kept.count({mime, i}) > 0;
            });
    };
    std::vector<std::string> passed_over;
    std::vector<LauncherType> types = launcher_types(all, &passed_over);
    *plan = make_plan(types, mime_xml::system_globs(places.data_dirs), places, before);
    plan->warnings.insert(plan->warnings.begin(), passed_over.begin(), passed_over.end());
    return "";
}

// Brings each published folder to the plan: removes our files that are no
// longer planned, writes the planned ones whose bytes differ, and leaves
// alone every zarn-* file without our mark.
Published publish_files(const Places& places, const Plan& plan, Report* report) {
    Published done;
    for (const Folder& folder : folders_of(places, plan)) {
        const bool config = folder.base == places.config_home && folder.base != places.data_home;
        const auto& planned = config ? plan.config_files : plan.files;
        const std::string prefix = folder.relative + "/";
        std::set<std::string> mine, foreign;
        for (const auto& n :
             publish::names_in(folder.base + "/" + folder.relative, folder.prefix, folder.suffix)) {
            std::string relative = prefix + n, bytes;
            if (publish::read_whole(folder.base + "/" + relative, &bytes) == 0 &&
                carries_mark(relative, bytes)) {
                mine.insert(relative);
                if (folder.relative == kAppsDir) done.owned_ids.insert(n);
            } else {
                foreign.insert(relative);
            }
        }
        for (const auto& relative : mine) {
            if (planned.count(relative)) continue;
            std::string path = folder.base + "/" + relative;
            report->change("remove", "removed", path, [&]() -> std::string {
                if (unlink(path.c_str()) == 0 || errno == ENOENT) return "";
                return "cannot remove " + path + ": " + std::strerror(errno);
            });
            done.changed[folder.cache] = true;
        }
        for (const auto& [relative, bytes] : planned) {
            if (!relative.starts_with(prefix) ||
                relative.find('/', prefix.size()) != std::string::npos)
                continue;
            std::string path = folder.base + "/" + relative, old;
            // mimeapps.list names no entry, and no MIME type, that is not in place.
            auto id = plan.desktop_of_file.find(relative);
            auto not_written = [&] {
                if (id == plan.desktop_of_file.end()) return;
                if (folder.relative == kAppsDir) done.blocked_ids.insert(id->second);
                if (folder.relative == kMimeDir) done.undefined_ids.insert(id->second);
            };
            if (foreign.count(relative)) {
                report->note(path + " left alone: cedb did not write it");
                not_written();
                continue;
            }
            const bool present = mine.count(relative) && publish::read_whole(path, &old) == 0;
            if (present && old == bytes) continue;
            if (!report->change(
                    present ? "change" : "write", present ? "changed" : "wrote", path,
                    [&, &bytes = bytes] { return publish::write_atomically(path, bytes, 0644); }))
                not_written();
            done.changed[folder.cache] = true;
        }
    }
    for (const auto& [relative, id] : plan.desktop_of_file)
        if (!done.blocked_ids.count(id)) done.owned_ids.insert(id);
    return done;
}

// Removes what killed syncs left in the folders that a sync writes. The
// caller holds the sync lock, so no other sync is writing there now.
void remove_leftovers(const Places& places) {
    std::string mimeapps = mimeapps_path(places);
    std::vector<std::string> folders = {mimeapps.substr(0, mimeapps.find_last_of('/'))};
    for (const char* f : {kAppsDir, kMimeDir, kDirectoriesDir})
        folders.push_back(places.data_home + "/" + f);
    for (int size : icon_paint::kSizes)
        for (const char* context : {"apps", "mimetypes"})
            folders.push_back(places.data_home + "/" + icon_folder(size, context));
    for (const std::string& folder : folders) publish::remove_leftover_temporaries(folder);
}

// Brings the user's mimeapps.list to the plan's associations, leaving out
// the blocked ids; notes in `*state` the ids that it puts in front of ours,
// and the list itself when it creates it. A list that it created and that
// is left without a line of substance goes.
void update_mimeapps(const Places& places, const Plan& plan, const Published& done,
                     const State& old_state, State* state, Report* report) {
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
    int rc = publish::read_whole(path, &old, bounded_file::kListLimit);
    if (rc != 0 && rc != ENOENT)
        return report->fail(path + ": " + bounded_file::describe(rc, bounded_file::kListLimit) +
                            "; mimeapps.list left as it is");
    mimeapps::Wanted added = without_blocked(plan.added, false);
    for (const auto& [mime, id] : plan.kept) {
        // Ours when the user's list did not hold it before we put it there.
        std::vector<std::string> had = mimeapps::values(old, mimeapps::kAddedGroup, mime);
        bool users =
            std::find(had.begin(), had.end(), id) != had.end() && !old_state.kept.count({mime, id});
        bool ours_left = std::any_of(added[mime].begin(), added[mime].end(),
                                     [&id = id](const std::string& a) { return a != id; });
        if (!users && ours_left) state->kept.emplace(mime, id);
        if (!ours_left) std::erase(added[mime], id);
    }
    auto owned = [&](std::string_view group, std::string_view key, std::string_view id) {
        if (done.owned_ids.count(std::string(id))) return true;
        std::pair<std::string, std::string> pair{std::string(key), std::string(id)};
        return group == mimeapps::kAddedGroup &&
               (old_state.kept.count(pair) || state->kept.count(pair));
    };
    std::string now = mimeapps::edit(old, owned, without_blocked(plan.defaults, true), added);
    bool created = rc == ENOENT || old_state.created.count(path);
    bool blank = now.find_first_not_of(" \t\r\n") == std::string::npos;
    if (created && blank) {
        if (rc == 0)
            report->change("remove", "removed", path, [&]() -> std::string {
                if (unlink(path.c_str()) == 0 || errno == ENOENT) return "";
                return "cannot remove " + path + ": " + std::strerror(errno);
            });
        return;
    }
    if (created) state->created.insert(path);
    if (now == old) return;
    const bool present = rc != ENOENT;
    report->change(present ? "change" : "write", present ? "changed" : "wrote", path, [&] {
        struct stat st;
        mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        return publish::write_atomically(path, now, mode);
    });
}

// Returns the path of a name starting with `prefix` in `folder` that is, or
// links to, something other than a regular file; "" when there is none.
std::string special_file(const std::string& folder, const std::string& prefix) {
    for (const auto& n : publish::names_in(folder, prefix, "")) {
        std::string path = folder + "/" + n;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path;
    }
    return "";
}

// Runs the desktop's cache tools on the folders that changed.
void update_caches(const Places& places, const std::vector<Folder>& folders, const Published& done,
                   Report* report) {
    struct Tool {
        const char* key;
        std::vector<std::string> argv;
    };
    const Tool tools[] = {
        {"apps", {"update-desktop-database", "-q", places.data_home + "/applications"}},
        {"mime", {"update-mime-database", places.data_home + "/mime"}},
        {"icons", {"gtk-update-icon-cache", "-q", "-t", "-f", places.data_home + "/" + kThemeDir}},
    };
    for (const Tool& tool : tools) {
        auto changed = done.changed.find(tool.key);
        struct stat st;
        if (!report->acts() || changed == done.changed.end() ||
            stat(tool.argv.back().c_str(), &st) != 0)
            continue;
        // The tool reads every file of its folders, and would wait for ever on a pipe.
        std::string odd;
        for (const Folder& f : folders)
            if (odd.empty() && f.cache == tool.key)
                odd = special_file(f.base + "/" + f.relative, f.prefix);
        if (!odd.empty()) {
            report->note(tool.argv[0] + " not run: " + odd + " is not a regular file");
            continue;
        }
        std::string failure = cache_tools::run_tool(tool.argv);
        if (!failure.empty()) report->fail(failure);
    }
}

// Takes away the folders in `created` (deepest first) that hold nothing
// but what the desktop's cache tools made from our files: their caches,
// and a MIME database whose packages are all gone.
void remove_created(const Places& places, const std::set<std::string>& created, Report* report) {
    namespace fs = std::filesystem;
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        const std::string& path = *it;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::error_code ec;
        if (path == places.data_home + "/mime") {
            if (!publish::names_in(path + "/packages", "", "").empty()) continue;
            std::string trash = path;
            fs::remove_all(trash, ec);
            if (ec) report->fail("cannot remove " + path + ": " + ec.message());
            continue;
        }
        for (const char* cache : {"mimeinfo.cache", "icon-theme.cache"}) {
            std::vector<std::string> names = publish::names_in(path, "", "");
            std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
            if (names.size() == 1 && names[0] == cache) unlink((path + "/" + cache).c_str());
        }
        if (rmdir(path.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
            report->fail("cannot remove " + path + ": " + std::strerror(errno));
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
    const std::string state_path = places.data_home + "/" + kStateFile;
    State old_state = error.empty() ? read_state(state_path) : State{};
    // A file of someone else's at the state's name stops the sync: without
    // its notes --remove could not tell what the sync made.
    std::string state_bytes;
    const bool state_foreign = error.empty() &&
                               publish::read_whole(state_path, &state_bytes) != ENOENT &&
                               !state_bytes.starts_with(std::string("# ") + kMark);
    if (state_foreign) error = state_path + " is not cedb's: nothing is changed";
    if (error.empty() && !remove) error = plan_from_database(places, old_state, &plan);
    if (!error.empty()) {
        report.fail(error);
        return report.outcome;
    }
    for (const auto& w : plan.warnings) report.note(w);
    if (sync_lock && report.acts()) remove_leftovers(places);
    // A plan of nothing takes everything away, as --remove does.
    remove = remove || (plan.files.empty() && plan.config_files.empty());

    // What does not exist yet of the folders that this sync may write into.
    std::set<std::string> missing;
    for (const Folder& f : folders_of(places, plan))
        note_missing(f.base + "/" + f.relative, places.home, &missing);
    for (const auto& [relative, bytes] : plan.files)
        note_missing(places.data_home + "/" + relative.substr(0, relative.find_last_of('/')),
                     places.home, &missing);
    for (const auto& [relative, bytes] : plan.config_files)
        note_missing(places.config_home + "/" + relative.substr(0, relative.find_last_of('/')),
                     places.home, &missing);
    note_missing(places.config_home, places.home, &missing);
    for (const char* cache : {"/applications/mimeinfo.cache", "/icons/hicolor/icon-theme.cache"})
        note_missing(places.data_home + cache, places.home, &missing);

    Published done = publish_files(places, plan, &report);
    State state;
    update_mimeapps(places, plan, done, old_state, &state, &report);
    update_caches(places, folders_of(places, plan), done, &report);

    for (const auto& path : old_state.created) state.created.insert(path);
    for (const auto& path : missing)
        if (exists(path)) state.created.insert(path);
    std::string old;
    const bool noted = publish::read_whole(state_path, &old) == 0;
    if (remove) {
        if (noted)
            report.change("remove", "removed", state_path, [&]() -> std::string {
                if (unlink(state_path.c_str()) == 0 || errno == ENOENT) return "";
                return "cannot remove " + state_path + ": " + std::strerror(errno);
            });
        std::set<std::string> folders;
        for (const auto& path : state.created)
            if (path != mimeapps_path(places)) folders.insert(path);
        if (report.acts()) remove_created(places, folders, &report);
        return report.outcome;
    }
    std::string text = state_text(state);
    if (!noted || old != text)
        report.change(noted ? "change" : "write", noted ? "changed" : "wrote", state_path,
                      [&] { return publish::write_atomically(state_path, text, 0644); });
    return report.outcome;
}

}  // namespace xdg_sync
