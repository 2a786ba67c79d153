// The menu of our own: the files of the freedesktop.org desktop menu standard
// that gather every published program entry under one submenu named for the
// Windows environment. A merged menu file (in each applications-merged
// folder of $XDG_CONFIG_HOME/menus) adds the submenu to the desktop's menu
// and fills it with the desktop entries of our category; a directory entry
// (in $XDG_DATA_HOME/desktop-directories) gives it its name and icon. Our
// entries carry no other category, so menus that list what nothing else took
// ("Other", with <OnlyUnallocated/>) do not show them again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace menu_files {

/// The category of every published program entry, and the one that the
/// submenu takes in.
inline constexpr std::string_view kCategory = "X-Zarn";

/// The submenu's name as the menu shows it, and its comment.
inline constexpr std::string_view kMenuTitle = "Windows";
inline constexpr std::string_view kMenuComment = "Programs of the Windows environment";

/// The file names of the merged menu and of the directory entry.
inline constexpr std::string_view kMenuFile = "zarn-windows.menu";
inline constexpr std::string_view kDirectoryFile = "zarn-windows.directory";

/// Returns the value of a desktop entry's Categories key that puts it in
/// the submenu: "X-Zarn;".
[[nodiscard]] std::string categories_value();

/// Returns the paths, relative to $XDG_CONFIG_HOME, at which the merged menu
/// file goes: "menus/applications-merged/zarn-windows.menu", and when
/// `menu_prefix` (the value of XDG_MENU_PREFIX, such as "lxde-") is a name of
/// ASCII letters, digits, '-', '_' and '.' that does not start with '.', also
/// "menus/" + prefix + "applications-merged/zarn-windows.menu": the menu file
/// PREFIXapplications.menu merges that folder by default. Any other prefix
/// is passed over.
[[nodiscard]] std::vector<std::string> menu_paths(std::string_view menu_prefix);

/// Returns the path of the directory entry relative to $XDG_DATA_HOME:
/// "desktop-directories/zarn-windows.directory".
[[nodiscard]] std::string directory_path();

/// Returns the text of the merged menu file: the root menu "Applications"
/// with one submenu that names the directory entry and includes every entry
/// of kCategory. `mark` (a line such as "X-Zarn-Generated=cedb", without "--"
/// or a newline) stands in a comment that starts with "<!-- " + mark, so
/// that the file is known as ours.
[[nodiscard]] std::string merged_menu(std::string_view mark);

/// Returns the text of the directory entry: Type=Directory, Name kMenuTitle,
/// Comment kMenuComment, Icon `icon` (no Icon key when it is empty; it must
/// be an icon name or an absolute path without control characters), and the
/// line `mark` at the end.
[[nodiscard]] std::string directory_entry(std::string_view mark, std::string_view icon);

}  // namespace menu_files
