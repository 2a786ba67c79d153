/*
 * Carries out the dump, lookup, check and icon verbs on a cedb database opened for reading. Each
 * opens it through open_reader, except that icon skips this for an operand with a slash, and a
 * database that does not exist yet reads as empty. Failures travel back as an Outcome or an SQLite
 * code, which the verb turns into a message and status. Lookup and icon share type_icon, which
 * settles whether a type has no icon, a default one, a drawable one or a broken one; check uses
 * the same file loader to test the icons that types name.
 */
#include "cedb_verbs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "ce_store.h"
#include "cedb_format.h"
#include "icon_file.h"
#include "icon_render.h"

namespace cedb {

namespace {

// The reading side shared by the verbs: where the database is, and its
// connection once opened.
struct Reader {
    std::string home;   // empty when HOME is not set
    std::string path;   // the database file
    std::string label;  // "user", or the path given with --db
    ce_store::Connection conn;
    bool opened = false;  // false: no database yet, which reads as empty
};

// Opens the database that `o` names. Returns false with the failure in `*fail`.
bool open_reader(const Options& o, Reader* r, Outcome* fail) {
    // HOME is kept even when --db is given, because icon names are later resolved against it. It
    // is only required when the database path itself depends on it.
    const char* home = std::getenv("HOME");
    if (home != nullptr) r->home = home;
    if (o.db.empty()) {
        if (r->home.empty()) {
            *fail = failure("HOME is not set");
            return false;
        }
        r->path = ce_store::database_path(r->home, "user");
        r->label = "user";
    } else {
        r->path = o.db;
        r->label = o.db;
    }
    std::string error;
    ce_store::ReadOpen opened = ce_store::open_path_for_reading(r->path, &r->conn, &error);
    if (opened == ce_store::ReadOpen::failed) {
        *fail = failure(error);
        return false;
    }
    // A path given with --db must exist, whereas a missing default database simply reads as empty.
    if (!o.db.empty() && ce_store::classify_file(r->path) == ce_store::FileKind::missing) {
        *fail = failure(r->path + ": no such file");
        return false;
    }
    // Neither ok nor failed means there is nothing to read, so callers must test opened before
    // using conn.
    r->opened = opened == ce_store::ReadOpen::ok;
    return true;
}

Outcome sqlite_failure(int rc) { return failure(std::string("cannot read the database: ") + sqlite3_errstr(rc)); }

// Reads the icon file at `path`; on failure `*error` says which file and what
// is wrong with it (missing, empty, unreadable or malformed).
bool load_icon(const std::string& path, icon_file::Icon* icon, std::string* error) {
    struct stat st;
    // Checking with stat first lets missing and empty files get their own messages instead of a
    // parser's reason.
    if (stat(path.c_str(), &st) != 0) {
        *error = path + ": " + (errno == ENOENT ? "missing" : "cannot be read");
        return false;
    }
    // Size 0 means empty only for a regular file; a pipe or device may report 0 and still have
    // data.
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        *error = path + ": empty";
        return false;
    }
    std::string reason;
    if (!icon_file::read(path, icon, &reason)) {
        *error = path + ": malformed icon file: " + reason;
        return false;
    }
    return true;
}

// The icon of one type, as lookup and icon show it.
struct TypeIcon {
    // Decides which fields count: defaults sets only icon_path, to the stored name; drawn fills
    // icon, and mask when has_mask is set; broken sets error and the paths tried so far.
    enum Kind { none, defaults, drawn, broken } kind = none;
    std::string icon_path, mask_path;  // the files read (drawn) or named
    icon_file::Icon icon, mask;
    bool has_mask = false;
    std::string error;  // broken: what is wrong
};

// Reads the icon and mask that the Types entry `type` names.
TypeIcon type_icon(const std::vector<ce_store::Attribute>& type, const std::string& home) {
    TypeIcon t;
    const std::string* icon = find_attribute(type, "TYPE_ICON");
    const std::string* mask = find_attribute(type, "TYPE_ICON_MASK");
    if (icon == nullptr || icon->empty()) return t;
    // A default icon has its stored name kept as it is, and no file is read. The mask is not
    // looked at either.
    if (icon_render::is_default(*icon)) {
        t.kind = TypeIcon::defaults;
        t.icon_path = *icon;
        return t;
    }
    t.icon_path = icon_render::resolve(*icon, home);
    if (!load_icon(t.icon_path, &t.icon, &t.error)) {
        t.kind = TypeIcon::broken;
        return t;
    }
    // An absent, empty or default mask is no error: the icon is drawn without one.
    if (mask != nullptr && !mask->empty() && !icon_render::is_default(*mask)) {
        t.mask_path = icon_render::resolve(*mask, home);
        // A mask that fails to load makes the whole result broken, even though the icon itself
        // loaded; the error then names the mask file.
        if (!load_icon(t.mask_path, &t.mask, &t.error)) {
            t.kind = TypeIcon::broken;
            return t;
        }
        t.has_mask = true;
    }
    t.kind = TypeIcon::drawn;
    return t;
}

// The text lines that show `t` for type `name`.
std::string text_type_icon(const std::string& name, const TypeIcon& t) {
    switch (t.kind) {
    case TypeIcon::none:
        return "type " + text_string(name) + " has no icon\n";
    case TypeIcon::defaults:
        return "type " + text_string(name) + " has the default icons (" + t.icon_path + ")\n";
    case TypeIcon::broken:
        return "icon of type " + text_string(name) + ": " + t.error + "\n";
    // Only this kind goes on to the drawing below; the others are a single line of text.
    case TypeIcon::drawn:
        break;
    }
    std::string out = "icon " + text_string(t.icon_path);
    if (t.has_mask) out += ", mask " + text_string(t.mask_path);
    return out + "\n" + icon_render::draw(t.icon, t.has_mask ? &t.mask : nullptr);
}

// An empty string stands for "not there" in the icon verb's JSON, so it becomes null rather than
// "".
std::string json_or_null(const std::string& s) { return s.empty() ? "null" : json_string(s); }

// Appends SQLite's integrity report, unless it is just "ok", to `*problems`.
int integrity_problems(ce_store::Connection& conn, std::vector<std::string>* problems) {
    ce_store::Query q(conn, "PRAGMA integrity_check");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        std::string line = q.column_bytes(0);
        if (line != "ok") problems->push_back("integrity: " + line);
    }
    // SQLITE_DONE is how stepping ends normally; mapping it to SQLITE_OK lets run_check compare
    // with one success code.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Appends the rows of our layout that point nowhere to `*problems`.
int layout_problems(ce_store::Connection& conn, std::vector<std::string>* problems) {
    int64_t n = 0;
    {
        // The enclosing block ends this query's life before the next one is made.
        ce_store::Query q(conn, "SELECT count(*) FROM entries WHERE ns NOT IN (SELECT id FROM namespaces)");
        int rc = q.step();
        // A count always yields one row, even when it is 0, so any other code is a failure.
        if (rc != SQLITE_ROW) return rc;
        n = q.column_int(0);
    }
    if (n != 0) problems->push_back(std::to_string(n) + " entries belong to no namespace");
    ce_store::Query q(conn, "SELECT count(*) FROM attributes WHERE entry NOT IN (SELECT id FROM entries)");
    int rc = q.step();
    if (rc != SQLITE_ROW) return rc;
    n = q.column_int(0);
    if (n != 0) problems->push_back(std::to_string(n) + " attributes belong to no entry");
    return SQLITE_OK;
}

// Appends every Files entry whose FNS_TYPE names no stored type, and every
// icon file that a type names but that is missing, empty or malformed.
int entry_problems(ce_store::Connection& conn, const std::string& home, std::vector<std::string>* problems) {
    std::vector<ce_store::Namespace> all;
    int rc = ce_store::read_all(conn, &all);
    if (rc != SQLITE_OK) return rc;
    int64_t types = 0;
    // If this fails, the rc test in the inner loop keeps entries from being examined, and the code
    // is returned at the end.
    rc = ce_store::find_namespace(conn, "Types", &types);
    for (const auto& ns : all) {
        for (size_t j = 0; rc == SQLITE_OK && j < ns.entries.size(); ++j) {
            const auto& attributes = ns.entries[j].attributes;
            if (ns.name == "Types") {
                const std::string* name = find_attribute(attributes, "TYPE_NAME");
                // Icon and mask are tested separately, so one type can add two problems.
                for (const char* which : {"TYPE_ICON", "TYPE_ICON_MASK"}) {
                    const std::string* value = find_attribute(attributes, which);
                    if (value == nullptr || icon_render::is_default(*value)) continue;
                    icon_file::Icon icon;
                    std::string error;
                    // Entry numbers in messages count from 1 within their namespace: j = 0 without
                    // a TYPE_NAME reads "type entry 1".
                    if (!load_icon(icon_render::resolve(*value, home), &icon, &error))
                        problems->push_back("type " + (name ? text_string(*name) : "entry " + std::to_string(j + 1)) +
                                            ": " + which + " " + error);
                }
                continue;
            }
            if (ns.name != "Files") continue;
            const std::string* type = find_attribute(attributes, "FNS_TYPE");
            if (type == nullptr) continue;
            int64_t id = 0;
            // With no Types namespace, types stays 0, the lookup is skipped and id stays 0, so
            // every FNS_TYPE is reported as naming no type.
            if (types != 0) rc = ce_store::find_entry(conn, types, *type, false, &id);
            // The rc test keeps a failed lookup, which also may leave id at 0, from being reported
            // as an unknown type.
            if (rc == SQLITE_OK && id == 0) {
                const std::string* file = find_attribute(attributes, "FNS_FILENAME");
                std::string which = file ? "FNS_FILENAME " + text_string(*file) : "no FNS_FILENAME";
                problems->push_back("Files entry " + std::to_string(j + 1) + " (" + which + "): FNS_TYPE " +
                                    text_string(*type) + " names no type");
            }
        }
    }
    return rc;
}

}  // namespace

Outcome failure(const std::string& message) { return {"", "cedb: " + message + "\n", kError}; }

Outcome run_dump(const Options& o) {
    Reader r;
    Outcome fail;
    if (!open_reader(o, &r, &fail)) return fail;
    std::vector<ce_store::Namespace> all;
    // Without a database, `all` stays empty and is printed like any other dump, with status 0.
    if (r.opened) {
        int rc = ce_store::read_all(r.conn, &all);
        if (rc != SQLITE_OK) return sqlite_failure(rc);
    }
    return {o.json ? json_dump(r.label, all) + "\n" : text_dump(r.label, all), "", kDone};
}

// Works in two steps: the name finds a Files entry, and that entry's FNS_TYPE finds the type.
// Needs at least one operand.
Outcome run_lookup(const Options& o) {
    Reader r;
    Outcome fail;
    if (!open_reader(o, &r, &fail)) return fail;
    const std::string& name = o.operands[0];
    std::vector<ce_store::Attribute> file, type;
    bool have_file = false, have_type = false;
    if (r.opened) {
        int rc = find_and_read(r.conn, "Files", name, &file, &have_file);
        // Points into `file`, which must stay unchanged until the type has been read.
        const std::string* type_name = have_file ? find_attribute(file, "FNS_TYPE") : nullptr;
        if (rc == SQLITE_OK && type_name != nullptr) rc = find_and_read(r.conn, "Types", *type_name, &type, &have_type);
        if (rc != SQLITE_OK) return sqlite_failure(rc);
    }
    const auto* f = have_file ? &file : nullptr;
    const auto* t = have_type ? &type : nullptr;
    // Only the Files entry decides the status: a file whose type is not stored still gives 0.
    int status = have_file ? kDone : kNegative;
    // JSON returns before icon files are read. In text a broken icon is just a line of output and
    // leaves the status alone.
    if (o.json) return {json_lookup(name, f, t) + "\n", "", status};
    std::string out = text_lookup(name, f, t);
    if (have_type) out += text_type_icon(*find_attribute(type, "TYPE_NAME"), type_icon(type, r.home));
    return {out, "", status};
}

// Runs up to three stages, each only if the one before found nothing, so a report holds the
// problems of one stage, plus a corruption line if SQLite fails with that code.
Outcome run_check(const Options& o) {
    Reader r;
    Outcome fail;
    if (!open_reader(o, &r, &fail)) return fail;
    const std::string head = "database " + r.label + ": ";
    if (!r.opened) return {head + "empty, nothing to check\nok\n", "", kDone};
    std::vector<std::string> problems;
    int rc = integrity_problems(r.conn, &problems);
    // Entries are only worth reading from a sound file.
    if (rc == SQLITE_OK && problems.empty()) rc = layout_problems(r.conn, &problems);
    if (rc == SQLITE_OK && problems.empty()) rc = entry_problems(r.conn, r.home, &problems);
    // Corruption met while reading is a finding, with status 1; other SQLite errors mean the check
    // could not be done, with status 2.
    if (rc == SQLITE_CORRUPT) {
        problems.push_back(std::string("integrity: ") + sqlite3_errstr(rc));
    } else if (rc != SQLITE_OK) {
        return sqlite_failure(rc);
    }
    if (problems.empty()) return {head + "ok\n", "", kDone};
    std::string out;
    for (const auto& p : problems) out += p + "\n";
    out += head + std::to_string(problems.size()) + (problems.size() == 1 ? " problem\n" : " problems\n");
    return {out, "", kNegative};
}

// Tries the operand as a type name unless it holds a slash, then as a file. Needs at least one
// operand.
Outcome run_icon(const Options& o) {
    const std::string& operand = o.operands[0];
    struct stat st;
    // Only consulted when no type matches, so a type wins over a file of the same name in the
    // current directory.
    bool is_file = stat(operand.c_str(), &st) == 0;
    TypeIcon t;
    std::string type_name;
    if (operand.find('/') == std::string::npos) {
        Reader r;
        Outcome fail;
        if (!open_reader(o, &r, &fail)) return fail;
        std::vector<ce_store::Attribute> type;
        bool found = false;
        if (r.opened) {
            int rc = find_and_read(r.conn, "Types", operand, &type, &found);
            if (rc != SQLITE_OK) return sqlite_failure(rc);
        }
        if (found) {
            type_name = operand;
            // The result holds its own copies, so it outlives the reader and the attributes, which
            // end with this block.
            t = type_icon(type, r.home);
        } else if (!is_file) {
            return {"", "cedb: no type and no file " + text_string(operand) + "\n", kNegative};
        }
    }
    // Still empty for an operand with a slash or one that matched only a file; that file is then
    // loaded directly, without a mask.
    if (type_name.empty()) {
        t.icon_path = operand;
        t.kind = load_icon(operand, &t.icon, &t.error) ? TypeIcon::drawn : TypeIcon::broken;
    }
    // Unlike in lookup, a broken icon is an error here, in text and JSON alike.
    if (t.kind == TypeIcon::broken) return failure(t.error);
    if (o.json) {
        std::string out = "{\"type\":" + json_or_null(type_name) + ",\"icon\":" + json_or_null(t.icon_path) +
                          ",\"mask\":" + json_or_null(t.mask_path) +
                          ",\"default\":" + (t.kind == TypeIcon::defaults ? "true" : "false");
        // Size and rows appear only for a loaded icon. A type without one gives a null icon and
        // "default":false, still with status 0.
        if (t.kind == TypeIcon::drawn) {
            out += ",\"width\":" + std::to_string(t.icon.width) + ",\"height\":" + std::to_string(t.icon.height) +
                   ",\"rows\":" + icon_render::json_rows(t.icon, t.has_mask ? &t.mask : nullptr);
        }
        return {out + "}\n", "", kDone};
    }
    if (!type_name.empty()) return {text_type_icon(type_name, t), "", kDone};
    // With no type name, the kind can only be drawn here, since a broken file has already
    // returned.
    return {icon_render::draw(t.icon, nullptr), "", kDone};
}

}  // namespace cedb
