// The system data of the "hostile lists" case of the desktop benchmark: a
// data folder (for XDG_DATA_DIRS) and a config folder (for XDG_CONFIG_DIRS)
// as a crowded machine has them, with many known extensions, a deep
// subclass chain and large but permitted association lists.
#pragma once

#include <string>

namespace bench {

/// The shape of the fixture.
struct HostileShape {
    long extensions = 150;            // "*.EXT" globs the system knows
    size_t list_bytes = 1000 * 1000;  // about the size of each list and cache
    std::string ext_prefix = "kx";    // EXT is ext_prefix + index
    bool lists = true;                // false: the globs, subclasses and entries only
};

/// Where the fixture lies once written.
struct HostileFolders {
    std::string data_dir;    // for XDG_DATA_DIRS
    std::string config_dir;  // for XDG_CONFIG_DIRS
};

/// The MIME type that the fixture's globs give extension `index`.
std::string hostile_mime(const HostileShape& shape, long index);

/// Writes the fixture below `root` (created when missing):
///   DATA/mime/globs2        one "50:TYPE:*.EXT" line per extension, among
///                           the usual types' globs
///   DATA/mime/subclasses    every known type a child of the next one, the
///                           last a child of text/plain: one deep chain
///   DATA/applications/      mimeinfo.cache and mimeapps.list of about
///                           `list_bytes` each, and a few installed entries
///   CONFIG/mimeapps.list    about `list_bytes`
/// The lists name the known types only with applications that are not
/// installed, so that no lookup of them stops early. Also writes the user's
/// list at `user_list` (about `list_bytes`) unless it is empty. Without
/// `lists`, writes only the globs, the subclasses and the entries. Returns
/// false with a message in `*error` when a file cannot be written.
bool write_hostile_fixture(const HostileShape& shape, const std::string& root,
                           const std::string& user_list, HostileFolders* out, std::string* error);

}  // namespace bench
