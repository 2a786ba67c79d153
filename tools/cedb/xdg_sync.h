// `cedb xdg-sync`: publishes the Classing Engine database "user" to the
// freedesktop.org desktop, and takes it away again with --remove.
//
// From each type whose open command runs the launcher "zarn -s" it derives,
// under $XDG_DATA_HOME (default ~/.local/share):
//   applications/zarn-NAME.desktop        launching `cedb open --run`
//   icons/hicolor/SxS/apps/zarn-NAME.png  its icon and mask in its colours,
//                                         at each size S of icon_paint
//   icons/hicolor/SxS/mimetypes/ICON.png  the same for each MIME type it
//                                         defines (ICON: the MIME type with
//                                         '/' as '-')
//   mime/packages/zarn-NAME.xml           MIME types for its "*.ext"
//                                         patterns the system lacks, and one
//                                         for each exact file name
//   desktop-directories/zarn-windows.directory   the submenu, and under
// $XDG_CONFIG_HOME (default ~/.config) the merged menu files and the
// type's entries in mimeapps.list. NAME is desktop_entry::id_name of the
// type name. Every file it writes carries the mark "X-Zarn-Generated=cedb";
// a zarn-* file without it is never changed or removed. What it made
// besides those files (folders, a new mimeapps.list, another application's
// id put in front of ours) is noted in $XDG_DATA_HOME/zarn-xdg-sync.state,
// so that --remove takes away exactly that.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <functional>

#include "ce_admin.h"
#include "default_app.h"
#include "mimeapps.h"
#include "verbs.h"

namespace xdg_sync {

/// The mark carried by every file that the sync writes.
inline constexpr const char* kMark = "X-Zarn-Generated=cedb";

/// The folders under the data folder that the sync publishes into.
inline constexpr const char* kAppsDir = "applications";
inline constexpr const char* kThemeDir = "icons/hicolor";
inline constexpr const char* kMimeDir = "mime/packages";
inline constexpr const char* kDirectoriesDir = "desktop-directories";

/// The file, under the data folder, that notes what the sync made besides
/// its zarn-* files.
inline constexpr const char* kStateFile = "zarn-xdg-sync.state";

/// Returns the folder of the icon theme, relative to the data folder, for
/// icons of `size` pixels in `context` ("apps", "mimetypes").
std::string icon_folder(int size, const char* context);

/// One type of the database that runs the launcher, with its bindings in
/// Files as lookups resolve them (the newest entry for a key wins).
struct LauncherType {
    std::string name;
    std::string icon, mask;               // TYPE_ICON, TYPE_ICON_MASK ("" if missing)
    std::string fg, bg;                   // TYPE_FGCOLOR, TYPE_BGCOLOR ("" if missing)
    std::string open;                     // TYPE_OPEN
    std::vector<std::string> files;       // exact file names bound to it
    std::vector<std::string> extensions;  // EXT of each "*.EXT" pattern bound to it
};

/// Returns the types of `all` whose TYPE_OPEN starts with the launcher word
/// pair "zarn -s" (followed by a blank or nothing) and passes
/// open_command::parse, in the order of Types, each with its bindings. A type
/// that starts with the launcher but fails the check is left out with a
/// message in `*passed_over` (when not null). A pattern counts as "*.EXT"
/// when EXT is not empty and holds no '*', '?', '[' or '/'.
std::vector<LauncherType> launcher_types(const std::vector<ce_admin::Namespace>& all,
                                         std::vector<std::string>* passed_over = nullptr);

/// What a sync publishes: files (paths relative to the data folder, and to
/// the config folder, with their bytes) and the mimeapps.list wishes.
struct Plan {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> config_files;
    mimeapps::Wanted defaults, added;
    std::map<std::string, std::string> desktop_of_file;  // file path -> its desktop id
    /// For a MIME type that something opened before: the id put in front of
    /// ours among its added associations, so that it stays the default.
    std::map<std::string, std::string> kept;
    std::vector<std::string> warnings;
};

/// Where a sync reads and writes.
struct Places {
    std::string home;                        // expands "$HOME" in icon paths
    std::string data_home;                   // $XDG_DATA_HOME
    std::string config_home;                 // $XDG_CONFIG_HOME
    std::vector<std::string> data_dirs;      // $XDG_DATA_DIRS
    std::vector<std::string> config_dirs;    // $XDG_CONFIG_DIRS
    std::vector<std::string> desktops;       // $XDG_CURRENT_DESKTOP, lower case
    std::vector<std::string> menu_prefixes;  // $XDG_MENU_PREFIX and those of installed menus
    std::string cedb;  // how Exec names this program: "cedb" or its absolute path
};

/// What opened a MIME type of the system before the sync.
using BeforeSync = std::function<default_app::Before(const std::string& mime)>;

/// Returns the word for Exec that runs program `self` (an absolute path):
/// "cedb" when the first "cedb" found on `path` (a PATH value) is that same
/// file, else `self`.
std::string exec_name(const std::string& self, const std::string& path);

/// Builds the plan for `types` against the system globs `globs` (as from
/// mime_xml::system_globs). A "*.ext" the system knows is joined by an added
/// association: when `before` says something opened its MIME type, that
/// application stays in front (Plan::kept) and our entry names no MimeType
/// for it, so the desktop's choice does not change; else our entry names it.
/// Other patterns, and each exact file name, get MIME types of their own
/// with our entry as default and the type's icon. Program entries are
/// named after their item and gathered in the submenu of menu_files;
/// documents are named after their program in words. A type whose name is
/// not printable UTF-8 is passed over with a warning; an icon that cannot
/// be read gives the generic icon, with a warning. Icon paths starting
/// with "$HOME/" are read under `places.home`.
Plan make_plan(const std::vector<LauncherType>& types,
               const std::map<std::string, std::string>& globs, const Places& places,
               const BeforeSync& before);

/// Runs `cedb xdg-sync [--remove] [--dry-run] [--verbose]` (xdg_publish.cc)
/// with the words after "xdg-sync" in `args`: reads the database (a missing
/// one reads as empty), brings the published files and mimeapps.list to the
/// plan (or with --remove takes away all that it published), then runs
/// update-desktop-database, update-mime-database and gtk-update-icon-cache
/// on the folders that changed, when they are installed. A file whose bytes
/// would not change is not written. --verbose (-v) prints "wrote PATH",
/// "changed PATH" or "removed PATH" for each file; --dry-run prints "would
/// write PATH", "would change PATH" or "would remove PATH" instead and
/// changes nothing: no file, no folder, no update tool. Status 0 when done,
/// 2 with messages on stderr when an argument is wrong, the database cannot
/// be read (nothing is changed then) or a file cannot be written or removed
/// (the others are still handled).
cedb::Outcome run_xdg_sync(const std::vector<std::string>& args);

}  // namespace xdg_sync
