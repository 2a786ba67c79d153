// Reading and administering a Classing Engine database of the stand-in from
// outside the tool: for the inspector cedb and the fuzz targets. Beside
// ce/ce.h, which serves the tool and takes a write transaction even for a
// lookup, this side reads without ever writing the file, and changes it only
// through remove_type. No SQLite type or text crosses this header.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ce_records.h"

namespace ce_store {
class Connection;
}

namespace ce_admin {

using ce_store::Attribute;
using ce_store::Entry;
using ce_store::FileKind;
using ce_store::Namespace;

/// Returns the folder of the databases of `home`: `home` + "/.cetables".
std::string database_folder(const std::string& home);

/// Returns the file of database "user" of `home`.
std::string user_database_path(const std::string& home);

/// Classifies the file at `path` without letting SQLite touch it: missing,
/// empty, sqlite (starts like a database), other, or unreadable.
FileKind classify_file(const std::string& path);

/// Returns true when a Files name `value` is stored as a glob pattern: it
/// holds '*', '?' or '[' and no NUL byte.
bool is_glob(std::string_view value);

/// A database open for reading. Closed when destroyed.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// True while a database is open.
    bool is_open() const;
    /// Closes the database; harmless when closed.
    void close();

    /// The connection, for the functions of this interface.
    ce_store::Connection& connection() { return *conn_; }

private:
    std::unique_ptr<ce_store::Connection> conn_;
};

/// How opening a database for reading went.
enum class Opened { ok, missing, failed };

/// Opens the database file at `path` for reading: read-only, never a write
/// to the file nor its -wal, through a private copy under TMPDIR when the
/// folder is read-only and a -wal must be read. Returns ok (`*db` open on a
/// database of our layout), missing (no file, or an empty file or database:
/// it reads as empty, `*db` stays closed) or failed (a message in `*error`:
/// not a database, not ours, unreadable; the file is left as it was).
Opened open_path(const std::string& path, Database* db, std::string* error);

/// Opens database "user" of `home` as open_path does.
Opened open_user(const std::string& home, Database* db, std::string* error);

/// Reads every namespace (creation order) with its entries (first-added
/// order) and their attributes into `*out`. Returns "" or a message
/// ("cannot read the database: ...").
std::string read_all(Database& db, std::vector<Namespace>* out);

/// Finds the entry that `key` resolves to in namespace `ns_name` and reads
/// its attributes into `*attributes`. In Files, names compare as Windows
/// compares them, regardless of ASCII case: an equal name before a glob
/// pattern, the newest first ("LETTER.WRI" finds "letter.wri" and "*.wri").
/// Elsewhere the key must be equal byte for byte, the newest first. Sets
/// `*found`. Returns "" or a message as read_all.
std::string find(Database& db, std::string_view ns_name, const std::string& key,
                 std::vector<Attribute>* attributes, bool* found);

/// Returns the name by which Files knows the file at `path`: what follows
/// its last '/' ("/dir/LETTER.WRI" and "./LETTER.WRI" give "LETTER.WRI"); ""
/// for a path that ends in '/', which names a folder.
std::string file_name_of(std::string_view path);

/// Which type one file gets.
struct FileType {
    bool found = false;                  // a Files entry matches the file
    std::vector<Attribute> files_entry;  // that entry, when found
    bool has_type = false;               // it has FNS_TYPE
    std::string type;                    // its FNS_TYPE
};

/// Answers which type the file at `path` gets, the one rule for every reader
/// that asks (lookup, open, the desktop's side): the Files entry that find
/// finds for file_name_of(path), so Windows-style in any case, an equal name
/// before a glob pattern, the newest first. A path that ends in '/' matches
/// nothing. Fills `*out`. Returns "" or a message as read_all.
std::string file_type(Database& db, std::string_view path, FileType* out);

/// Answers file_type for each of `paths` at once, in one pass over Files:
/// `(*out)[i]` for `paths[i]`. Returns "" or a message as read_all.
std::string file_types(Database& db, const std::vector<std::string>& paths,
                       std::vector<FileType>* out);

/// How a type name that a person gave matched the stored type names.
struct TypeMatch {
    enum Kind { none, exact, any_case, ambiguous } kind = none;
    std::string name;               // exact, any_case: the stored name
    std::vector<std::string> same;  // ambiguous: the stored names equal in any case
    std::vector<std::string> all;   // every stored type name, in the order of Types
};

/// Finds the stored type that `name` means: the TYPE_NAME equal to it byte
/// for byte (exact), else the one TYPE_NAME equal to it regardless of ASCII
/// case (any_case); several such names are ambiguous, none is none. Fills
/// `*out`. Returns "" or a message as read_all.
std::string match_type(Database& db, const std::string& name, TypeMatch* out);

/// A Files entry whose FNS_TYPE names no stored type.
struct Dangling {
    size_t position = 0;        // 1-based, among the entries of Files
    bool has_filename = false;  // whether it has FNS_FILENAME
    std::string filename;       // its FNS_FILENAME
    std::string type;           // its FNS_TYPE
};

/// A stored name that holds a control byte (input/printable.h), which no
/// name may hold; runs of zarnce before it left a line's end out of names
/// stored such names.
struct ControlName {
    std::string ns;         // the namespace, "Files" or "Types"
    size_t position = 0;    // 1-based, among the entries of the namespace
    std::string attribute;  // FNS_TYPE, FNS_FILENAME, TYPE_NAME, TYPE_ICON(_MASK)
    std::string value;      // as stored
};

/// What check found.
struct Health {
    std::vector<std::string> damage;         // b-tree and layout faults, one line each
    std::vector<Dangling> dangling;          // read only when there is no damage
    std::vector<ControlName> control_names;  // read only when there is no damage
};

/// Checks the open database: SQLite's integrity check (each line other than
/// "ok" as "integrity: LINE"; a damaged file as "integrity: REASON"), then,
/// when that is sound, rows of the layout that belong nowhere ("N entries
/// belong to no namespace", "N attributes belong to no entry"), then, when
/// those are sound too, the Files entries that name no type and the names
/// (of types, of files, of icon files) that hold a control byte. Returns ""
/// or a message as read_all for a failure to read other than damage.
std::string check(Database& db, Health* health);

/// One icon file that a type names.
struct IconName {
    size_t position = 0;  // 1-based, among the entries of Types
    bool has_type_name = false;
    std::string type_name;       // its TYPE_NAME
    const char* attribute = "";  // TYPE_ICON or TYPE_ICON_MASK
    std::string value;           // as stored
};

/// Lists, in the order of Types, the TYPE_ICON and TYPE_ICON_MASK values of
/// every type whose TYPE_ICON is not the default icon (ce/names.h), leaving
/// out a mask that is the default mask. Returns "" or a message as read_all.
std::string icon_files(Database& db, std::vector<IconName>* out);

/// What one removal took out.
struct Removal {
    int types = 0;                   // Types entries keyed by the type name
    std::vector<std::string> files;  // FNS_FILENAME of each Files entry removed
    std::vector<std::string> icons;  // TYPE_ICON/TYPE_ICON_MASK values of the
                                     // removed type that no remaining type names
};

/// How a removal ended.
enum class Removed { removed, unknown, failed };

/// Removes type `type` from the database file at `path`: every Types entry
/// whose TYPE_NAME is `type` and every Files entry whose FNS_TYPE is `type`,
/// with their attributes, in one immediate write transaction on a connection
/// with the stand-in's settings (busy timeout, the journal its filesystem
/// calls for, full syncs), set once the file is known to be ours. Never creates a
/// database. Returns removed (with `*out` filled), unknown (no such file, an
/// empty one, or nothing names the type: nothing is changed) or failed (a
/// message in `*error` that starts with `path`; nothing is changed).
Removed remove_type(const std::string& path, const std::string& type, Removal* out,
                    std::string* error);

}  // namespace ce_admin
