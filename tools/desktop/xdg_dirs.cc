#include "xdg_dirs.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "default_app.h"
#include "publish.h"

namespace xdg_dirs {
namespace {

std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The value of `name` when it is an absolute path, else `fallback`.
std::string absolute_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '/' ? trimmed(v) : fallback;
}

// The folders of list variable `name`, or those of `fallback` when it is
// unset or names none.
std::vector<std::string> list_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    std::vector<std::string> dirs = split_list(v != nullptr ? v : "");
    return dirs.empty() ? split_list(fallback) : dirs;
}

}  // namespace

std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string d = list.substr(start, end - start);
        if (!d.empty() && d[0] == '/') out.push_back(trimmed(d));
        start = end + 1;
    }
    return out;
}

desktop::Status from_environment(Dirs* dirs) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {EINVAL, "HOME is not set to an absolute path"};
    dirs->home = trimmed(home);
    dirs->data_home = absolute_or("XDG_DATA_HOME", dirs->home + "/.local/share");
    dirs->config_home = absolute_or("XDG_CONFIG_HOME", dirs->home + "/.config");
    dirs->data_dirs = list_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    dirs->config_dirs = list_or("XDG_CONFIG_DIRS", "/etc/xdg");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    dirs->desktops = default_app::desktop_names(desktop != nullptr ? desktop : "");
    // The menus that merge a folder of their own: the session's, and every
    // PREFIXapplications.menu installed, as a sync may run outside the session.
    std::set<std::string> prefixes;
    if (const char* prefix = std::getenv("XDG_MENU_PREFIX")) prefixes.insert(prefix);
    for (const auto& dir : dirs->config_dirs)
        for (const auto& name : publish::names_in(dir + "/menus", "", "applications.menu"))
            prefixes.insert(name.substr(0, name.size() - std::strlen("applications.menu")));
    prefixes.erase("");
    dirs->menu_prefixes.assign(prefixes.begin(), prefixes.end());
    return {};
}

}  // namespace xdg_dirs
