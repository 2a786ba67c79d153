// The freedesktop.org base folders, read from the environment in one place,
// as GLib's g_get_user_data_dir and its siblings read them.
#pragma once

#include <string>
#include <vector>

#include "status.h"

namespace xdg_dirs {

/// The folders that the desktop reads and that a sync writes into. Every
/// path is absolute and has no trailing '/'.
struct Dirs {
    std::string home;                        // $HOME
    std::string data_home;                   // $XDG_DATA_HOME, else ~/.local/share
    std::string config_home;                 // $XDG_CONFIG_HOME, else ~/.config
    std::vector<std::string> data_dirs;      // $XDG_DATA_DIRS, else /usr/local/share:/usr/share
    std::vector<std::string> config_dirs;    // $XDG_CONFIG_DIRS, else /etc/xdg
    std::vector<std::string> desktops;       // $XDG_CURRENT_DESKTOP, lower case, in order
    std::vector<std::string> menu_prefixes;  // $XDG_MENU_PREFIX and each PREFIX of an
                                             // installed PREFIXapplications.menu, sorted
};

/// Returns the absolute folders of the ':'-separated list `list`, in order,
/// without trailing '/'; relative and empty ones are passed over, as the
/// base folder rules say.
[[nodiscard]] std::vector<std::string> split_list(const std::string& list);

/// Fills `*dirs` from the environment: HOME must be an absolute path; an
/// XDG variable that is unset, empty or relative gives its default. Returns
/// ok, or a failure ("HOME is not set to an absolute path") with `*dirs`
/// left partly filled.
desktop::Status from_environment(Dirs* dirs);

}  // namespace xdg_dirs
