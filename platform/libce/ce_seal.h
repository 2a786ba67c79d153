// The seal of a database file: a record of what the file was when the tool
// last closed it cleanly, kept in an extended attribute of the folder that
// holds it ("user.zarnce.seal." + the file's name), so that the folder holds
// no file but the databases, their journals and the icons; set and removed
// atomically. A run that finds the file exactly as its seal says may skip the
// whole-file check of its b-trees at open, which costs a read of the file.
//
// A seal is made and trusted only on a filesystem that is known to move a
// file's change time on every write, a write through a shared writable
// mapping included (ext2/3/4, XFS, Btrfs). tmpfs, for one, keeps user
// attributes but leaves the times of a file written through a mapping as they
// were; there, and on any filesystem not known, the whole file is checked at
// every open, as it is where attributes are not kept.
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

/// Returns true when files on a filesystem of type `magic` (statfs's f_type) get a later change
/// time on every write, through a shared writable mapping too: where a seal may be made and
/// trusted.
bool times_follow_writes(unsigned long magic);

/// Returns true when the file or folder open as `fd` lies on a filesystem where a seal may be made
/// and trusted (times_follow_writes); false also when its filesystem cannot be told.
bool sealable(int fd);

/// Returns true when a seal is recorded for the database file at `db_path`.
bool present(const std::string& db_path);

/// Removes the seal of the database file at `db_path`. Returns true when
/// there is none left.
bool discard(const std::string& db_path);

/// Takes the seal of the database file at `db_path`, open as `fd`: removes it,
/// and returns true only when it was there, could be removed, the file lies on
/// a filesystem where seals are trusted (sealable), and it records the file
/// exactly as it is now, with no -wal (or an empty one) and no -journal
/// beside it. Returns false in every other case, which calls for the full
/// check. Call before SQLite opens the file.
bool take(const std::string& db_path, int fd);

/// Records the seal of the database file at `db_path`, open as `fd`. Call after the last connection
/// closed cleanly. Writes nothing and returns false when the file's filesystem is not one where
/// seals are trusted (sealable), when a -wal or -journal file is beside it, when the file's times
/// are not fine-grained (whole seconds), or when the file changes while the seal is made. Waits, at
/// most for a few clock ticks, until the clock has moved past the file's change time.
bool write(const std::string& db_path, int fd);

}  // namespace ce_seal
