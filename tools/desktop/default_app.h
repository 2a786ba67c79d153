// Which application the desktop opens a MIME type with, as GLib's `gio
// mime` and `xdg-mime` work it out from the mimeapps.list files and the
// mimeinfo.cache files: so that a sync can leave that choice as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace default_app {

/// The folders that the desktop reads, in the order it reads them.
struct Folders {
    std::string config_home;               // $XDG_CONFIG_HOME
    std::vector<std::string> config_dirs;  // $XDG_CONFIG_DIRS
    std::string data_home;                 // $XDG_DATA_HOME
    std::vector<std::string> data_dirs;    // $XDG_DATA_DIRS
    std::vector<std::string> desktops;     // $XDG_CURRENT_DESKTOP, lower case, in order
};

/// Returns the desktop names of `current` (a value of XDG_CURRENT_DESKTOP,
/// such as "ubuntu:GNOME"), in lower case and in order; empty ones left out.
std::vector<std::string> desktop_names(std::string_view current);

/// Returns the mimeapps.list files of `folders` in the order the desktop
/// reads them: the user's config folder, the config folders, the user's
/// applications folder, then each data folder's; in each, the list of each
/// desktop ("lxde-mimeapps.list") before the generic "mimeapps.list".
std::vector<std::string> list_files(const Folders& folders);

/// What opened a MIME type before a sync.
struct Before {
    /// Some installed application opens the type.
    bool opened = false;
    /// The application that opens it by an added association or by its
    /// MimeType (through mimeinfo.cache): the one to keep in front of ours.
    /// Empty when a default entry names an installed application, which
    /// wins anyway, or when nothing opens the type.
    std::string keep;
};

/// Works out, from the files of `folders`, what opens `mime` when the
/// entries for which `ignore(list_file, id)` is true are left out (our own
/// ids, and an id that we put in front of ours in the user's list): first
/// the default entries of every list (the first installed id not removed
/// wins), then in folder order the added associations of each list and the
/// folder's mimeinfo.cache, minus the removed associations read so far;
/// each pass for the type and then for its parents (DIR/mime/subclasses of
/// the data folders), as GLib falls back to them. An id counts as installed
/// when its desktop file is in some applications folder. Unreadable files
/// read as empty.
Before before_sync(
    const Folders& folders, const std::string& mime,
    const std::function<bool(const std::string& list_file, std::string_view id)>& ignore);

}  // namespace default_app
