// Reading a whole small file that something outside the tool may have put
// in its place: never blocking (a named pipe), never reading a device or a
// folder, never more than a bound that fits the kind of file.
#pragma once

#include <cstddef>
#include <string>

namespace bounded_file {

/// Bounds for the kinds of files that are read whole.
inline constexpr std::size_t kIconLimit = 16 * 1024;         // an icon file: about 700 bytes
inline constexpr std::size_t kPublishedLimit = 1024 * 1024;  // a desktop entry, PNG or MIME package
inline constexpr std::size_t kListLimit = 8 * 1024 * 1024;   // mimeapps.list, the system's globs
/// The system's MIME and application data read to learn what opens a type
/// (every mimeapps.list, mimeinfo.cache, mime/subclasses): a large system's
/// cache passes 1 MiB, and reading it as empty would take its types over.
inline constexpr std::size_t kSystemDataLimit = 64 * 1024 * 1024;
/// A publisher's ledger: a line of about 230 bytes for each published file,
/// some 32 files a program; 64 MiB records about 8,000 programs.
inline constexpr std::size_t kLedgerLimit = 64 * 1024 * 1024;

/// Whether a symbolic link as the last component is followed or refused.
enum class Links { follow, refuse };

/// What read found, besides an errno value.
inline constexpr int kNotRegular = -1;  // a pipe, device, socket or folder
inline constexpr int kTooLarge = -2;    // more than the limit

/// Reads the whole file `path` into `*bytes`: opens it without blocking
/// (and, with Links::refuse, without following a final symlink), requires a
/// regular file by fstat of the open descriptor, and reads at most `limit`
/// bytes. Returns 0; ENOENT when missing; ELOOP for a refused link;
/// kNotRegular; kTooLarge; or another errno value. `*bytes` is cleared on
/// failure.
int read(const std::string& path, std::size_t limit, Links links, std::string* bytes);

/// Returns a short text for a result of read, such as "missing", "not a
/// regular file, refused" or "over 16384 bytes, refused".
std::string describe(int result, std::size_t limit);

}  // namespace bounded_file
