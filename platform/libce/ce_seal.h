// The seal of a database file: a record of what the file was when the tool
// last closed it cleanly, kept in an extended attribute of the folder that
// holds it ("user.zarnce.seal." + the file's name), so that the folder holds
// no file but the databases, their journals and the icons; set and removed
// atomically. Where the filesystem keeps no such attributes nothing is sealed. A run that finds the
// file exactly as its seal says may skip the whole-file check of its b-trees at open, which costs a
// read of the file.
//
// The record holds the file's device, inode, size, modification and change
// times (to the nanosecond) and a hash of its first page (the header with its
// change counter, page count and schema cookie, and the root of the schema).
// The change time cannot be set back by a process: any write to the file, or
// any setting of its times, moves it forward. The seal is written only once
// the clock has moved past the file's change time, so that a later write
// cannot share it even where timestamps are coarse.
#pragma once

#include <string>

namespace ce_seal {

/// Returns true when a seal is recorded for the database file at `db_path`.
bool present(const std::string& db_path);

/// Removes the seal of the database file at `db_path`. Returns true when
/// there is none left.
bool discard(const std::string& db_path);

/// Takes the seal of the database file at `db_path`, open as `fd`: removes it,
/// and returns true only when it was there, could be removed, and records the
/// file exactly as it is now, with no -wal (or an empty one) and no -journal
/// beside it. Returns false in every other case, which calls for the full
/// check. Call before SQLite opens the file.
bool take(const std::string& db_path, int fd);

/// Records the seal of the database file at `db_path`, open as `fd`. Call after the last connection
/// closed cleanly. Writes nothing and returns false when a -wal or -journal file is beside it, when
/// the file's times are not fine-grained (whole seconds), or when the file changes while the seal
/// is made. Waits, at most for a few clock ticks, until the clock has moved past the file's change
/// time.
bool write(const std::string& db_path, int fd);

}  // namespace ce_seal
