// Publishing files for the desktop: whole reads, atomic writes through a
// temporary file renamed into place, and finding what was published.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "input/bounded_file.h"

namespace publish {

/// Reads the whole file `path` into `*bytes` through bounded_file::read: a
/// regular file of at most `limit` bytes, opened without blocking and, unless
/// `links` says follow, never through a symlink. Returns 0, ENOENT when it
/// does not exist, or another result of bounded_file::read (describe names it).
int read_whole(const std::string& path, std::string* bytes,
               std::size_t limit = bounded_file::kPublishedLimit,
               bounded_file::Links links = bounded_file::Links::refuse);

/// Creates folder `path` and its missing parents with mode 0700. Returns
/// true (also when it exists as a folder), or false with errno set.
bool make_folders(const std::string& path);

/// Writes `bytes` to `path` through a temporary file in the same folder
/// (created when missing) that is synced and renamed into place; the file
/// gets mode `mode`. Returns "" or a reason; on failure the temporary file
/// is removed and `path` is as it was.
std::string write_atomically(const std::string& path, const std::string& bytes, mode_t mode);

/// Removes the temporary files that write_atomically left in `folder` when
/// its process was killed: regular files (not links) named as it names
/// them. Requires that no write_atomically runs in `folder` meanwhile (the
/// caller holds lock_folder of the place). Returns the paths removed.
std::vector<std::string> remove_leftover_temporaries(const std::string& folder);

/// Takes an exclusive flock on folder `path`, waiting for another holder.
/// Returns the descriptor that holds the lock until closed, or -1 when the
/// folder is missing or cannot be opened or locked.
int lock_folder(const std::string& path);

/// Returns the names in folder `folder` that start with `prefix` and end
/// with `suffix`, sorted; none when the folder is missing.
std::vector<std::string> names_in(const std::string& folder, const std::string& prefix,
                                  const std::string& suffix);

/// Returns true when `text` holds `line` as a whole line.
bool has_line(const std::string& text, const std::string& line);

/// Returns the lines of `text`, each without its '\n'; a last line without
/// one counts too. The views point into `text`.
std::vector<std::string_view> lines(std::string_view text);

}  // namespace publish
