// zarn_floor: the least work that leaves what a zarnce run over a benchmark
// workload leaves: the same rows in the typing database (same layout, WAL
// with synchronous=FULL and the tool's checkpoint interval, one write
// transaction per record) and the same icon
// files, then the temporary files and the command file deleted. It knows the
// workload's shape instead of reading the command file and win.ini, and it
// looks nothing up: it is the floor that the tool's time is compared with.
// It writes icons as safely as the tool: each to a new file renamed into
// place, and the icons' filesystem synced once at the end.
//
//   zarn_floor --root DIR [--prefix P] [--first I] [--items N] [--images 0|1]
//              [--ext-prefix X] [--extensions M] [--ext-programs 0|1]
//
// The arguments are those of zbench_gen, which wrote the workload.
// The arguments describe the workload as the generator made it (workload.h);
// an existing database under DIR/home is extended. Exit status 0 on success,
// 1 on a failure (with a message), 2 on a usage error.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handles.h"
#include "workload.h"

namespace {

constexpr const char* kLockPath = "/tmp/zarn.celock";

struct Db {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert_entry = nullptr;
    sqlite3_stmt* insert_attribute = nullptr;
    sqlite3_stmt* insert_suffix = nullptr;
    int64_t files_ns = 0, types_ns = 0;
    ~Db() {
        sqlite3_finalize(insert_entry);
        sqlite3_finalize(insert_attribute);
        sqlite3_finalize(insert_suffix);
        sqlite3_close(db);
    }
};

struct Attr {
    const char* name;
    const char* type;
    std::string value;
};

bool fail(const char* what, sqlite3* db) {
    std::fprintf(stderr, "zarn_floor: %s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "failed");
    return false;
}

bool exec(Db& d, const char* sql) { return sqlite3_exec(d.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(sql, d.db); }

int64_t namespace_id(Db& d, const char* name) {
    sqlite3_stmt* q = nullptr;
    int64_t id = 0;
    if (sqlite3_prepare_v2(d.db, "SELECT id FROM namespaces WHERE name = ?1", -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, name, -1, SQLITE_STATIC);
        if (sqlite3_step(q) == SQLITE_ROW) id = sqlite3_column_int64(q, 0);
    }
    sqlite3_finalize(q);
    return id;
}

// Opens (creating when missing) the database under `home` and makes sure of
// the layout and both namespaces in one transaction, as the tool's first
// transaction does.
bool open_db(Db& d, const std::string& home) {
    std::string folder = home + "/.cetables";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("mkdir", nullptr);
    std::string path = folder + "/user.db";
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail("open", d.db);
    // The tool's WAL settings: checkpoints once per 10000 pages of WAL.
    if (!exec(d, "PRAGMA journal_mode=WAL") || !exec(d, "PRAGMA synchronous=FULL") ||
        !exec(d, "PRAGMA wal_autocheckpoint=10000") || !exec(d, "BEGIN IMMEDIATE"))
        return false;
    sqlite3_stmt* q = nullptr;
    int tables = 0;
    if (sqlite3_prepare_v2(d.db, "SELECT count(*) FROM sqlite_master", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
        tables = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    if (tables == 0 &&
        !exec(d,
              "CREATE TABLE namespaces(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
              "CREATE TABLE entries(id INTEGER PRIMARY KEY, ns INTEGER NOT NULL, key BLOB,"
              " glob INTEGER NOT NULL DEFAULT 0);"
              "CREATE INDEX entries_by_key ON entries(ns, key);"
              "CREATE INDEX entries_globs ON entries(ns, id) WHERE glob = 1;"
              "CREATE INDEX entries_by_ns ON entries(ns, id);"
              "CREATE TABLE attributes(entry INTEGER NOT NULL, name TEXT NOT NULL,"
              " pos INTEGER NOT NULL, type TEXT NOT NULL, value BLOB NOT NULL,"
              " PRIMARY KEY(entry, name)) WITHOUT ROWID;"
              "CREATE UNIQUE INDEX attributes_in_order ON attributes(entry, pos);"
              "CREATE TABLE glob_suffixes(ns INTEGER NOT NULL, length INTEGER NOT NULL,"
              " PRIMARY KEY(ns, length)) WITHOUT ROWID;"
              "PRAGMA application_id = 1514358065;"
              "PRAGMA user_version = 2;"))
        return false;
    for (const char* ns : {"Files", "Types"}) {
        if (namespace_id(d, ns) != 0) continue;
        std::string sql = std::string("INSERT INTO namespaces(name) VALUES('") + ns + "')";
        if (!exec(d, sql.c_str())) return false;
    }
    d.files_ns = namespace_id(d, "Files");
    d.types_ns = namespace_id(d, "Types");
    if (!exec(d, "COMMIT")) return false;
    if (sqlite3_prepare_v2(d.db, "INSERT INTO entries(ns, key, glob) VALUES(?1, ?2, ?3)", -1, &d.insert_entry,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(d.db, "INSERT INTO attributes(entry, name, pos, type, value) VALUES(?1, ?2, ?3, ?4, ?5)",
                           -1, &d.insert_attribute, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(d.db, "INSERT OR IGNORE INTO glob_suffixes(ns, length) VALUES(?1, ?2)", -1,
                           &d.insert_suffix, nullptr) != SQLITE_OK)
        return fail("prepare", d.db);
    return d.files_ns != 0 && d.types_ns != 0;
}

// Inserts one entry of namespace `ns` keyed `key` with `attrs` in order;
// `glob` marks a "*suffix" pattern, whose length the layout notes.
bool insert_entry(Db& d, int64_t ns, const std::string& key, bool glob, const std::vector<Attr>& attrs) {
    sqlite3_stmt* e = d.insert_entry;
    sqlite3_bind_int64(e, 1, ns);
    sqlite3_bind_blob(e, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(e, 3, glob ? 2 : 0);
    int rc = sqlite3_step(e);
    sqlite3_reset(e);
    if (rc != SQLITE_DONE) return fail("insert entry", d.db);
    if (glob) {
        sqlite3_bind_int64(d.insert_suffix, 1, ns);
        sqlite3_bind_int64(d.insert_suffix, 2, static_cast<int64_t>(key.size()) - 1);
        rc = sqlite3_step(d.insert_suffix);
        sqlite3_reset(d.insert_suffix);
        if (rc != SQLITE_DONE) return fail("insert suffix length", d.db);
    }
    int64_t id = sqlite3_last_insert_rowid(d.db);
    sqlite3_stmt* a = d.insert_attribute;
    for (size_t k = 0; k < attrs.size(); ++k) {
        sqlite3_bind_int64(a, 1, id);
        sqlite3_bind_text(a, 2, attrs[k].name, -1, SQLITE_STATIC);
        sqlite3_bind_int64(a, 3, static_cast<int64_t>(k + 1));
        sqlite3_bind_text(a, 4, attrs[k].type, -1, SQLITE_STATIC);
        sqlite3_bind_blob(a, 5, attrs[k].value.data(), static_cast<int>(attrs[k].value.size()), SQLITE_STATIC);
        rc = sqlite3_step(a);
        sqlite3_reset(a);
        if (rc != SQLITE_DONE) return fail("insert attribute", d.db);
    }
    return true;
}

// Converts the workload's XPM image at `xpm` into the icon file `icon`: the
// 32 quoted rows of 32 pixels that follow the two colour lines, written to a
// new file beside it that is then renamed over it.
bool convert(const std::string& xpm, const std::string& icon) {
    std::string text;
    if (!bench::read_file(xpm, &text)) return false;
    uint32_t rows[32];
    int n = 0;
    size_t pos = text.find("/* pixels */");
    while (pos != std::string::npos && n < 32) {
        pos = text.find('"', pos);
        if (pos == std::string::npos || pos + 33 >= text.size()) break;
        uint32_t row = 0;
        for (int b = 0; b < 32; ++b) row = (row << 1) | (text[pos + 1 + b] != '0' && text[pos + 1 + b] != 'X');
        rows[n++] = row;
        pos += 34;
    }
    const std::string temp = icon + ".new";
    return n == 32 && bench::write_file(temp, bench::icon_text(rows)) && ::rename(temp.c_str(), icon.c_str()) == 0;
}

std::string patch_slash(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool item(Db& d, const bench::Workload& load, long i) {
    const std::string name = bench::item_name(load, i);
    const std::string home = bench::home_dir(load);
    const std::string type = name + "-prog";
    std::string icon = "/etc/cetables/icons/default.xview", mask = "/etc/cetables/icons/default.mask.xview";
    if (load.images && convert(bench::item_file(load, i, 0), home + "/.cetables/" + name + ".icon") &&
        convert(bench::item_file(load, i, 1), home + "/.cetables/" + name + "-mask.icon")) {
        icon = "$HOME/.cetables/" + name + ".icon";
        mask = "$HOME/.cetables/" + name + "-mask.icon";
    }
    return exec(d, "BEGIN IMMEDIATE") &&
           insert_entry(d, d.types_ns, type, false,
                        {{"TYPE_NAME", "type-id", type},
                         {"TYPE_ICON", "icon-file", icon},
                         {"TYPE_ICON_MASK", "icon-file", mask},
                         {"TYPE_FGCOLOR", "color", "255 255 160"},
                         {"TYPE_BGCOLOR", "color", "38 76 191"},
                         {"TYPE_OPEN", "call", "zarn -s $FILE"}}) &&
           insert_entry(d, d.files_ns, bench::item_executable(load, i), false,
                        {{"FNS_TYPE", "refto-Types", type}, {"FNS_FILENAME", "str", bench::item_executable(load, i)}}) &&
           exec(d, "COMMIT");
}

bool extension(Db& d, const bench::Workload& load, long j) {
    const std::string ext = bench::extension_name(load, j);
    const std::string type = ext + "-file", pattern = "*." + ext;
    std::vector<Attr> attrs = {{"TYPE_NAME", "type-id", type},
                               {"TYPE_OPEN", "call", "zarn -s " + patch_slash(bench::extension_program(load, j)) + " $FILE"}};
    if (load.ext_programs && load.items > 0 && load.images) {
        std::string name = bench::item_name(load, j % load.items);
        attrs.push_back({"TYPE_ICON", "icon-file", "$HOME/.cetables/" + name + ".icon"});
        attrs.push_back({"TYPE_ICON_MASK", "icon-file", "$HOME/.cetables/" + name + "-mask.icon"});
    }
    attrs.push_back({"TYPE_FGCOLOR", "color", "255 255 160"});
    attrs.push_back({"TYPE_BGCOLOR", "color", "38 76 191"});
    return exec(d, "BEGIN IMMEDIATE") &&
           insert_entry(d, d.files_ns, pattern, true, {{"FNS_FILENAME", "str", pattern}, {"FNS_TYPE", "refto-Types", type}}) &&
           insert_entry(d, d.types_ns, type, false, attrs) && exec(d, "COMMIT");
}

bool run(const bench::Workload& load) {
    UniqueFd lock(::open(kLockPath, O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, 0444));
    if (!lock) {
        std::fprintf(stderr, "zarn_floor: cannot take %s\n", kLockPath);
        return false;
    }
    bool ok;
    {
        Db d;
        ok = open_db(d, bench::home_dir(load));
        for (long i = 0; ok && i < load.items; ++i) ok = item(d, load, i);
        for (long j = 0; ok && j < load.extensions; ++j) ok = extension(d, load, j);
    }
    // The tool makes its icons durable with one syncfs before the images go.
    if (ok && load.items > 0 && load.images) {
        UniqueFd folder(::open((bench::home_dir(load) + "/.cetables").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ok = folder && ::syncfs(folder.get()) == 0;
    }
    for (long i = 0; i < load.items; ++i)
        for (int k = 0; k < 4; ++k) ::unlink(bench::item_file(load, i, k).c_str());
    ::unlink(bench::command_file(load).c_str());
    ::unlink(kLockPath);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Workload load;
    if (!bench::parse_workload_args(argc, argv, &load)) {
        std::fprintf(stderr, "usage: zarn_floor %s\n", bench::kWorkloadUsage);
        return 2;
    }
    return run(load) ? 0 : 1;
}
