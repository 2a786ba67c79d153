#include "xdg_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "cedb_format.h"
#include "desktop_entry.h"
#include "handles.h"
#include "icon_file.h"
#include "png_icon.h"

namespace xdg_sync {
namespace {

constexpr const char* kLauncher = "zarn -s";
constexpr const char* kAppsDir = "applications";
constexpr const char* kIconsDir = "icons/hicolor/32x32/apps";
constexpr const char* kMimeDir = "mime/packages";


bool runs_launcher(const std::string& open) {
    size_t n = std::strlen(kLauncher);
    return open.compare(0, n, kLauncher) == 0 && (open.size() == n || open[n] == ' ' || open[n] == '\t');
}

// EXT of a pattern "*.EXT", or "" when the pattern is not of that form.
std::string pattern_extension(const std::string& pattern) {
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return "";
    std::string ext = pattern.substr(2);
    return ext.find_first_of("*?[/") == std::string::npos ? ext : "";
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A MIME type name as the shared MIME database takes it: type/subtype of
// letters, digits and "!#$&-^_.+".
bool valid_mime_type(const std::string& m) {
    size_t slash = m.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == m.size()) return false;
    for (size_t i = 0; i < m.size(); ++i) {
        char c = m[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("!#$&-^_.+", c) != nullptr || (c == '/' && i == slash);
        if (!ok || c == '\0') return false;
    }
    return true;
}

// The subtype of the MIME type made for extension `ext`: lower-case letters,
// digits and '-' kept, every other byte as "_XX"; one-to-one.
std::string mime_part(const std::string& ext) { return desktop_entry::lower_case_name(ext); }

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string generic_icon(const std::string& type) {
    bool program = type.size() > 5 && type.compare(type.size() - 5, 5, "-prog") == 0;
    return program ? "application-x-executable" : "text-x-generic";
}

// The name a type is shown under: without its "-prog" or "-file".
std::string display_name(const std::string& type) {
    for (const char* suffix : {"-prog", "-file"}) {
        size_t n = std::strlen(suffix);
        if (type.size() > n && type.compare(type.size() - n, n, suffix) == 0) return type.substr(0, type.size() - n);
    }
    return type;
}

// Reads the whole file `path` into `*bytes`. Returns 0, ENOENT when it does
// not exist, or another errno value.
int read_whole(const std::string& path, std::string* bytes) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return errno;
    bytes->clear();
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes->append(buffer, static_cast<size_t>(n));
    }
}

// Creates folder `path` and its missing parents with mode 0700. Returns
// true, or false with errno set.
bool make_folders(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash))) return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes `bytes` to `path` through a temporary file in the same folder that
// is renamed into place; the file gets mode `mode`. Returns "" or a reason.
std::string write_atomically(const std::string& path, const std::string& bytes, mode_t mode) {
    size_t slash = path.find_last_of('/');
    std::string folder = path.substr(0, slash);
    if (!make_folders(folder)) return "cannot create " + folder + ": " + std::strerror(errno);
    std::string temp = folder + "/.zarn-sync-XXXXXX";
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return "cannot create a file in " + folder + ": " + std::strerror(errno);
    size_t done = 0;
    std::string failure;
    while (done < bytes.size() && failure.empty()) {
        ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failure = std::strerror(n < 0 ? errno : EIO);
        else done += static_cast<size_t>(n);
    }
    if (failure.empty() && fchmod(fd.get(), mode) != 0) failure = std::strerror(errno);
    if (failure.empty() && fsync(fd.get()) != 0) failure = std::strerror(errno);
    if (failure.empty() && close(fd.release()) != 0) failure = std::strerror(errno);
    if (failure.empty() && rename(temp.c_str(), path.c_str()) != 0) failure = std::strerror(errno);
    if (failure.empty()) return "";
    unlink(temp.c_str());
    return "cannot write " + path + ": " + failure;
}

bool has_line(const std::string& text, const std::string& line) {
    size_t at = 0;
    while ((at = text.find(line, at)) != std::string::npos) {
        bool starts = at == 0 || text[at - 1] == '\n';
        size_t end = at + line.size();
        if (starts && (end == text.size() || text[end] == '\n')) return true;
        at = end;
    }
    return false;
}

// Whether the bytes of published file `relative` carry our mark.
bool carries_mark(const std::string& relative, const std::string& bytes) {
    if (relative.ends_with(".desktop")) return has_line(bytes, kMark);
    if (relative.ends_with(".png")) return png_icon::has_mark(bytes);
    return bytes.find(std::string("<!-- ") + kMark) != std::string::npos;
}

struct DirCloser {
    void operator()(DIR* d) const noexcept { closedir(d); }
};

// The names "zarn-*" + `suffix` of folder `folder` (none when it is missing).
std::vector<std::string> published_names(const std::string& folder, const char* suffix) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> d(opendir(folder.c_str()));
    if (!d) return names;
    while (dirent* e = readdir(d.get())) {
        std::string n = e->d_name;
        if (n.starts_with("zarn-") && n.ends_with(suffix)) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string desktop_text(const LauncherType& t, const std::string& icon, const std::vector<std::string>& mime_types,
                         const std::string& cedb) {
    using desktop_entry::escape_value;
    using desktop_entry::exec_argument;
    bool shown = !t.files.empty();
    std::string exec = exec_argument(cedb) + " open --run --type " + exec_argument(t.name) + " -- %f";
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + escape_value(shown ? display_name(t.name) : t.name) + "\n";
    text += "Comment=" + escape_value("Windows application (Classing Engine type " + t.name + ")") + "\n";
    text += "Exec=" + escape_value(exec) + "\n";
    text += "Icon=" + icon + "\nTerminal=false\n";
    if (!shown) text += "NoDisplay=true\n";
    if (!mime_types.empty()) {
        text += "MimeType=";
        for (const auto& m : mime_types) text += m + ";";
        text += "\n";
    }
    text += std::string(kMark) + "\nX-Zarn-Type=" + escape_value(t.name) + "\n";
    return text;
}

std::string mime_xml(const std::string& type, const std::vector<std::pair<std::string, std::string>>& defined) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += std::string("<!-- ") + kMark + ": made by cedb xdg-sync from the Classing Engine; made again at each sync -->\n";
    text += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const auto& [mime, ext] : defined) {
        text += "  <mime-type type=\"" + mime + "\">\n";
        text += "    <comment>" + xml_escape(type + " document") + "</comment>\n";
        text += "    <glob pattern=\"" + xml_escape("*." + ext) + "\"/>\n";
        text += "  </mime-type>\n";
    }
    return text + "</mime-info>\n";
}

// Expands a leading "$HOME" of a stored icon path.
std::string icon_path(const std::string& stored, const std::string& home) {
    if (stored.starts_with("$HOME/")) return home + stored.substr(5);
    return stored;
}

// Runs `argv` with its output on standard error and waits. Returns "" when
// it succeeded or is not installed, else a reason.
std::string run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    std::vector<std::string> copies = argv;
    for (auto& a : copies) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    if (pid == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(args[0], args.data());
        _exit(errno == ENOENT ? 127 : 126);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::string("cannot wait for ") + argv[0] + ": " + std::strerror(errno);
    }
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 127)) return "";
    return argv[0] + " failed";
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

}  // namespace

std::vector<LauncherType> launcher_types(const std::vector<ce_store::Namespace>& all) {
    std::map<std::string, std::string> file_type;     // exact name -> type; newest wins
    std::map<std::string, std::string> pattern_type;  // "*.ext" -> type; newest wins
    std::vector<std::string> order_files, order_patterns;
    for (const auto& ns : all) {
        if (ns.name != "Files") continue;
        for (const auto& e : ns.entries) {
            const std::string* f = cedb::find_attribute(e.attributes, "FNS_FILENAME");
            const std::string* t = cedb::find_attribute(e.attributes, "FNS_TYPE");
            if (f == nullptr || t == nullptr || f->empty()) continue;
            bool glob = ce_store::is_glob(*f);
            if (glob && pattern_extension(*f).empty()) continue;
            auto& map = glob ? pattern_type : file_type;
            auto& order = glob ? order_patterns : order_files;
            if (!map.count(*f)) order.push_back(*f);
            map[*f] = *t;
        }
    }
    std::vector<LauncherType> out;
    std::map<std::string, size_t> index;
    for (const auto& ns : all) {
        if (ns.name != "Types") continue;
        for (const auto& e : ns.entries) {
            const std::string* name = cedb::find_attribute(e.attributes, "TYPE_NAME");
            const std::string* open = cedb::find_attribute(e.attributes, "TYPE_OPEN");
            if (name == nullptr || open == nullptr || !runs_launcher(*open) || index.count(*name)) continue;
            LauncherType t;
            t.name = *name;
            if (const std::string* v = cedb::find_attribute(e.attributes, "TYPE_ICON")) t.icon = *v;
            if (const std::string* v = cedb::find_attribute(e.attributes, "TYPE_ICON_MASK")) t.mask = *v;
            index[t.name] = out.size();
            out.push_back(std::move(t));
        }
    }
    for (const auto& f : order_files) {
        auto it = index.find(file_type[f]);
        if (it != index.end()) out[it->second].files.push_back(f);
    }
    for (const auto& p : order_patterns) {
        auto it = index.find(pattern_type[p]);
        if (it != index.end()) out[it->second].extensions.push_back(pattern_extension(p));
    }
    return out;
}

std::map<std::string, std::string> system_globs(const std::vector<std::string>& data_dirs) {
    std::map<std::string, std::pair<long, std::string>> best;
    for (const auto& dir : data_dirs) {
        std::string text;
        if (read_whole(dir + "/mime/globs2", &text) != 0) continue;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty() || line[0] == '#') continue;
            size_t c1 = line.find(':');
            size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
            if (c2 == std::string::npos) continue;
            size_t c3 = line.find(':', c2 + 1);
            std::string weight = line.substr(0, c1), mime = line.substr(c1 + 1, c2 - c1 - 1);
            std::string glob = line.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);
            std::string flags = c3 == std::string::npos ? "" : line.substr(c3 + 1);
            if (weight.empty() || weight.find_first_not_of("0123456789") != std::string::npos) continue;
            if (!valid_mime_type(mime) || pattern_extension(glob).empty()) continue;
            std::string key = flags.find("cs") != std::string::npos ? glob : lower(glob);
            long w = std::strtol(weight.c_str(), nullptr, 10);
            auto it = best.find(key);
            if (it == best.end() || w > it->second.first) best[key] = {w, mime};
        }
    }
    std::map<std::string, std::string> out;
    for (const auto& [glob, choice] : best) out[glob] = choice.second;
    return out;
}

Plan make_plan(const std::vector<LauncherType>& types, const std::map<std::string, std::string>& globs,
               const Places& places) {
    Plan plan;
    for (const LauncherType& t : types) {
        if (!desktop_entry::printable_utf8(t.name) || t.name.empty()) {
            plan.warnings.push_back("type " + cedb::shell_quote(t.name) + " passed over: its name is not printable UTF-8");
            continue;
        }
        std::string name = "zarn-" + desktop_entry::id_name(t.name);
        std::string id = name + ".desktop";
        std::vector<std::string> mime_types;
        std::vector<std::pair<std::string, std::string>> defined;
        for (const std::string& ext : t.extensions) {
            if (!desktop_entry::printable_utf8(ext)) continue;
            std::string glob = "*." + ext;
            auto known = globs.find(glob);
            if (known == globs.end()) known = globs.find(lower(glob));
            std::string mime;
            if (known != globs.end()) {
                mime = known->second;
                plan.added[mime].push_back(id);
            } else {
                mime = "application/x-zarn-" + mime_part(ext);
                defined.emplace_back(mime, ext);
                plan.defaults[mime].push_back(id);
            }
            if (std::find(mime_types.begin(), mime_types.end(), mime) == mime_types.end()) mime_types.push_back(mime);
        }
        std::string icon = generic_icon(t.name);
        if (!t.icon.empty() && !t.mask.empty() && t.icon.find("default.xview") == std::string::npos) {
            icon_file::Icon image, mask;
            std::string error, png;
            bool ok = icon_file::read(icon_path(t.icon, places.home), &image, &error) &&
                      icon_file::read(icon_path(t.mask, places.home), &mask, &error) &&
                      png_icon::encode(image, mask, &png, &error);
            if (ok) {
                icon = name;
                plan.files[std::string(kIconsDir) + "/" + name + ".png"] = png;
            } else {
                plan.warnings.push_back("type " + t.name + ": generic icon, as its icon is unusable: " + error);
            }
        }
        std::string desktop = std::string(kAppsDir) + "/" + id;
        plan.files[desktop] = desktop_text(t, icon, mime_types, places.cedb);
        plan.desktop_of_file[desktop] = id;
        if (!defined.empty()) {
            std::string xml = std::string(kMimeDir) + "/" + name + ".xml";
            plan.files[xml] = mime_xml(t.name, defined);
            plan.desktop_of_file[xml] = id;
        }
    }
    return plan;
}

namespace {

// Collects the messages and the status of one sync.
struct Report {
    cedb::Outcome outcome;
    void note(const std::string& message) { outcome.err += "cedb: xdg-sync: " + message + "\n"; }
    void fail(const std::string& message) {
        note(message);
        outcome.status = cedb::kError;
    }
};

// What bringing the folders to the plan found and did.
struct Published {
    std::set<std::string> owned_ids;    // our desktop ids, before and now
    std::set<std::string> blocked_ids;  // planned ids held by a file we did not write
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
    places->data_dirs = split_dirs(dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share");
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof self) return "cannot find this program's path";
    places->cedb.assign(self, static_cast<size_t>(n));
    return "";
}

// Reads the database and plans what to publish. Returns "" or a reason.
std::string plan_from_database(const Places& places, Plan* plan) {
    ce_store::Connection conn;
    std::string error;
    std::vector<ce_store::Namespace> all;
    ce_store::ReadOpen opened = ce_store::open_for_reading(places.home, "user", &conn, &error);
    if (opened == ce_store::ReadOpen::failed) return error;
    if (opened == ce_store::ReadOpen::ok) {
        int rc = ce_store::read_all(conn, &all);
        if (rc != SQLITE_OK) return std::string("cannot read the database: ") + sqlite3_errstr(rc);
    }
    *plan = make_plan(launcher_types(all), system_globs(places.data_dirs), places);
    return "";
}

// Brings each published folder to the plan: removes our files that are no
// longer planned, writes the planned ones whose bytes differ, and leaves
// alone every zarn-* file without our mark.
Published publish_files(const Places& places, const Plan& plan, Report* report) {
    Published done;
    const std::pair<const char*, const char*> folders[] = {{kAppsDir, ".desktop"}, {kIconsDir, ".png"}, {kMimeDir, ".xml"}};
    for (const auto& [folder, suffix] : folders) {
        const std::string prefix = std::string(folder) + "/";
        std::set<std::string> mine, foreign;
        for (const auto& n : published_names(places.data_home + "/" + folder, suffix)) {
            std::string relative = prefix + n, bytes;
            if (read_whole(places.data_home + "/" + relative, &bytes) == 0 && carries_mark(relative, bytes)) {
                mine.insert(relative);
                if (folder == std::string(kAppsDir)) done.owned_ids.insert(n);
            } else {
                foreign.insert(relative);
            }
        }
        for (const auto& relative : mine) {
            if (plan.files.count(relative)) continue;
            std::string path = places.data_home + "/" + relative;
            if (unlink(path.c_str()) != 0 && errno != ENOENT) report->fail("cannot remove " + path + ": " + std::strerror(errno));
            done.changed[folder] = true;
        }
        for (const auto& [relative, bytes] : plan.files) {
            if (!relative.starts_with(prefix)) continue;
            std::string path = places.data_home + "/" + relative, old;
            if (foreign.count(relative)) {
                report->note(path + " left alone: cedb did not write it");
                auto id = plan.desktop_of_file.find(relative);
                if (id != plan.desktop_of_file.end() && folder == std::string(kAppsDir)) done.blocked_ids.insert(id->second);
                continue;
            }
            if (mine.count(relative) && read_whole(path, &old) == 0 && old == bytes) continue;
            std::string failure = write_atomically(path, bytes, 0644);
            if (!failure.empty()) report->fail(failure);
            done.changed[folder] = true;
        }
    }
    for (const auto& [relative, id] : plan.desktop_of_file)
        if (!done.blocked_ids.count(id)) done.owned_ids.insert(id);
    return done;
}

// Brings the user's mimeapps.list to the plan's associations, leaving out
// the blocked ids.
void update_mimeapps(const Places& places, const Plan& plan, const Published& done, Report* report) {
    auto without_blocked = [&](mimeapps::Wanted wanted) {
        for (auto& [mime, ids] : wanted)
            std::erase_if(ids, [&](const std::string& id) { return done.blocked_ids.count(id) > 0; });
        return wanted;
    };
    std::string path = places.config_home + "/mimeapps.list", old;
    // A mimeapps.list that is a link (say into a dotfiles folder) is edited where it points.
    char target[PATH_MAX];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), target) != nullptr) path = target;
    int rc = read_whole(path, &old);
    if (rc != 0 && rc != ENOENT) return report->fail("cannot read " + path + ": " + std::strerror(rc));
    std::string now = mimeapps::edit(
        old, [&](std::string_view id) { return done.owned_ids.count(std::string(id)) > 0; },
        without_blocked(plan.defaults), without_blocked(plan.added));
    if (now == old) return;
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    std::string failure = write_atomically(path, now, mode);
    if (!failure.empty()) report->fail(failure);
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
        {kIconsDir, {"gtk-update-icon-cache", "-q", "-t", "-f", places.data_home + "/icons/hicolor"}},
    };
    for (const Tool& tool : tools) {
        auto changed = done.changed.find(tool.folder);
        struct stat st;
        if (changed == done.changed.end() || stat(tool.argv.back().c_str(), &st) != 0) continue;
        std::string failure = run_tool(tool.argv);
        if (!failure.empty()) report->fail(failure);
    }
}

}  // namespace

cedb::Outcome run_xdg_sync(const std::vector<std::string>& args) {
    bool remove = false;
    for (const auto& a : args) {
        if (a != "--remove") return {"", "cedb: xdg-sync: unknown argument: " + a + "\n", cedb::kError};
        remove = true;
    }
    Report report;
    Places places;
    Plan plan;
    std::string error = find_places(&places);
    if (error.empty() && !remove) error = plan_from_database(places, &plan);
    if (!error.empty()) {
        report.fail(error);
        return report.outcome;
    }
    for (const auto& w : plan.warnings) report.note(w);
    Published done = publish_files(places, plan, &report);
    update_mimeapps(places, plan, done, &report);
    update_caches(places, done, &report);
    return report.outcome;
}

}  // namespace xdg_sync
