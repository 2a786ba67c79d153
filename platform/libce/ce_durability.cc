// The settings of every connection that writes a database of the stand-in:
// the journal chosen by filesystem, full syncs, the busy timeout, strict
// page checks.
#include <sqlite3.h>
#include <sys/statfs.h>

#include "ce_store.h"

namespace ce_store {

namespace {

NetworkProbe g_probe = nullptr;

}  // namespace

bool on_network_filesystem(const std::string& folder) {
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type) & 0xffffffffUL) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x73757245UL:  // Coda
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x65735546UL:  // FUSE (sshfs and other remote mounts)
    case 0x0BD00BD0UL:  // Lustre
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
        return true;
    default:
        return false;
    }
}

void set_network_probe(NetworkProbe probe) { g_probe = probe; }

bool network_folder(const std::string& folder) {
    return (g_probe != nullptr ? g_probe : on_network_filesystem)(folder);
}

int set_durability(Connection& conn, bool network) {
    sqlite3* db = conn.handle();
    if (db == nullptr) return SQLITE_MISUSE;
    int rc = sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (rc == SQLITE_OK) rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK) rc = conn.exec("PRAGMA cell_size_check=ON");
    if (rc != SQLITE_OK) return rc;
    // WAL needs shared memory on one host: unsafe when two machines open
    // the same file over the network.
    {
        Query q(conn, network ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL");
        rc = q.step();
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
        // SQLite answers with the mode in force: the old one when it cannot switch.
        if (q.column_bytes(0) != (network ? "delete" : "wal")) return SQLITE_BUSY;
    }
    rc = conn.exec("PRAGMA synchronous=FULL");
    // Each checkpoint costs syncs of its own: the WAL is folded into the
    // database when the last connection closes, and before that only once it
    // holds kWalCheckpointPages.
    static_assert(kWalCheckpointPages == 10000);
    if (rc == SQLITE_OK && !network) rc = conn.exec("PRAGMA wal_autocheckpoint=10000");
    return rc;
}

}  // namespace ce_store
