// The SQLite connection that the Classing Engine stand-in keeps from one
// session to the next in a process (the "link"), so that a record's write
// transaction costs its commit and little more: opening a connection reads
// the schema anew, and closing the last one checkpoints the WAL.
//
// Opening a connection checks the whole file (PRAGMA quick_check) unless the
// file is exactly as this tool's last clean close left it (ce_seal.h); pages
// are checked strictly as SQLite reads them either way. A clean close seals
// the file again, unless SQLite met damage, another connection committed, or
// the file changed other than through this connection's own commits.
//
// A link serves one HOME and one database. It is closed when HOME changes,
// when the database file was replaced, removed or overwritten in place, and
// when the process ends. A process forked from the one that opened it never
// touches it (SQLite forbids that): the child drops it and opens its own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "ce_store.h"
#include "handles.h"

namespace ce_link {

/// The connection kept for process `pid` and HOME `home`. While open it is
/// connected to database `db_name`, and `file` is a descriptor of that
/// database file opened just before SQLite opened it, with its st_dev/st_ino
/// in `dev`/`ino`: reading the file through it never opens or closes the
/// path, which would drop the POSIX locks SQLite holds in this process.
/// `file` is declared before `conn`, so that it is closed after it.
struct Link {
    pid_t pid = 0;
    std::string home;
    std::string db_name;  // empty while closed
    dev_t dev = 0;
    ino_t ino = 0;
    UniqueFd file;
    ce_store::Connection conn;
    ce_store::Shape shape = ce_store::Shape::empty;  // as last checked
    int64_t data_version = -1;  // PRAGMA data_version when the shape was checked
    // Whether a clean close may seal the file: it was found sound at open,
    // lies on a local filesystem, and nothing but this connection changed it.
    bool sealable = false;
    int64_t opened_version = -1;   // PRAGMA data_version after the check at open
    unsigned damage_mark = 0;      // damage reports from SQLite when it was opened
    struct stat known {};          // the file's status after this connection last wrote it
    Link* next_dropped = nullptr;  // chain of links inherited through fork
};

/// Returns this process's id without a system call: it is read once and
/// refreshed in the child after every fork.
pid_t self();

/// Returns this process's link, ready for HOME `home`: made when there is
/// none, closed first when it served another HOME. Call drop_inherited first.
Link& link_for(const std::string& home);

/// Lets go, without calling SQLite or closing anything, of a link this
/// process inherited through fork; it stays reachable, never freed. Returns
/// true when there was one. Harmless otherwise.
bool drop_inherited();

/// Makes `link` a connection to database `db_name` of its HOME, creating the
/// folder (0700) and the file (0600) when missing. Keeps the open connection
/// when it is to that database, the path still names its file (not renamed
/// over nor removed) and that file still starts like an SQLite database (not
/// overwritten in place); else closes it and opens anew. A file that is not
/// a database, or not ours, is refused with CE_ERR_BAD_DATABASE and is only
/// read, never written. Returns a CeResult: CE_ERR_BUSY, with the link left
/// open, when a moved file cannot be settled yet; on other failures the link
/// is closed.
int connect(Link& link, const std::string& db_name);

/// Begins the write transaction on connected `link` (BEGIN IMMEDIATE, which
/// waits a while for another writer). Checks the schema again only when
/// another connection changed the database since the last check, and lays it
/// out in an empty database. Returns a CeResult; on failure no transaction is
/// left open.
int begin_write(Link& link);

/// Notes that the write transaction on `link` committed: SQLite may have
/// written the database file itself (a checkpoint), so its status is read
/// again as the one this connection left. Harmless when closed.
void committed(Link& link);

/// Returns how many whole-file checks connections of this process made when
/// opening a database (for tests).
unsigned full_checks();

/// Rolls back a transaction left open on `link`. When the connection cannot
/// confirm it, closes it (closing rolls back), so that a kept connection
/// never carries a transaction into the next session. Harmless when closed.
void roll_back(Link& link);

/// Maps an SQLite result code to a CeResult.
int from_sqlite(int rc);

/// The journal's choice by filesystem lives with the other connection
/// settings (ce_store::set_durability); these names are kept here for the
/// link's tests.
using ce_store::NetworkProbe;
using ce_store::on_network_filesystem;
using ce_store::set_network_probe;

}  // namespace ce_link
