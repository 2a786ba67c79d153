// cedb: the inspector of the Classing Engine database "user" under HOME.
//
//   cedb dump [--json]          every namespace, entry and attribute
//   cedb lookup NAME [--json]   the Files entry a file NAME matches, and its type
//   cedb check                  integrity, and Files entries naming no type
//   cedb open ...               the command the desktop runs (cedb_open.h)
//   cedb xdg-sync [--remove]    publish to the desktop (xdg_sync.h)
//
// It only reads the database: a missing one reads as empty and nothing is
// created there (xdg-sync writes the desktop's files, never the database).
// Exit status: 0 done (check: sound; lookup: a Files entry matched), 1 check
// found problems or lookup matched nothing, 2 error (message on stderr).
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ce_store.h"
#include "cedb_format.h"
#include "cedb_open.h"
#include "xdg_sync.h"

namespace {

constexpr const char* kDatabase = "user";
constexpr int kError = 2;

const char kUsage[] =
    "usage: cedb dump [--json]\n"
    "       cedb lookup NAME [--json]\n"
    "       cedb check\n"
    "       cedb open [--run] FILE\n"
    "       cedb open [--run] --type TYPE [--] [FILE]\n"
    "       cedb xdg-sync [--remove]\n"
    "       cedb --help\n"
    "Inspects the Classing Engine database \"user\" in HOME/.cetables.\n";

struct Options {
    std::string command;  // "dump", "lookup", "check" or "help"
    std::string name;     // the file name of lookup
    bool json = false;
};

// What a command produced: its output, its messages and the exit status.
struct Outcome {
    std::string out, err;
    int status = 0;
};

// Parses the arguments after the program name. Returns false with a
// message in `*error` for anything not in the usage.
bool parse_args(const std::vector<std::string>& args, Options* o, std::string* error) {
    std::vector<std::string> words;
    for (const std::string& a : args) {
        if (a == "--json") {
            o->json = true;
        } else if (a == "--help" || a == "-h") {
            o->command = "help";
            return true;
        } else if (a.size() > 1 && a[0] == '-' && !(words.size() == 1 && words[0] == "lookup")) {
            // (after "lookup" a word starting with '-' is the NAME)
            *error = "unknown option: " + a;
            return false;
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) {
        *error = "no command given";
        return false;
    }
    o->command = words[0];
    size_t want = o->command == "lookup" ? 2 : 1;
    if (o->command != "dump" && o->command != "lookup" && o->command != "check") {
        *error = "unknown command: " + o->command;
        return false;
    }
    if (words.size() != want) {
        *error = want == 2 && words.size() < 2 ? "lookup needs a NAME" : "too many arguments";
        return false;
    }
    if (o->command == "check" && o->json) {
        *error = "check has no --json form";
        return false;
    }
    if (want == 2) o->name = words[1];
    return true;
}

Outcome failure(const std::string& message) { return {"", "cedb: " + message + "\n", kError}; }

Outcome sqlite_failure(int rc) { return failure(std::string("cannot read the database: ") + sqlite3_errstr(rc)); }

Outcome run_dump(ce_store::Connection& conn, bool opened, bool json) {
    std::vector<ce_store::Namespace> all;
    if (opened) {
        int rc = ce_store::read_all(conn, &all);
        if (rc != SQLITE_OK) return sqlite_failure(rc);
    }
    return {json ? cedb::json_dump(kDatabase, all) + "\n" : cedb::text_dump(kDatabase, all), "", 0};
}

// Finds the entry of namespace `ns_name` keyed by `key` (globs as the
// library matches them) and reads its attributes; `*found` tells whether.
int find_and_read(ce_store::Connection& conn, const char* ns_name, const std::string& key,
                  std::vector<ce_store::Attribute>* attributes, bool* found) {
    *found = false;
    int64_t ns = 0, id = 0;
    int rc = ce_store::find_namespace(conn, ns_name, &ns);
    if (rc == SQLITE_OK && ns != 0) rc = ce_store::find_entry(conn, ns, key, ce_store::looks_up_globs(ns_name), &id);
    if (rc == SQLITE_OK && id != 0) {
        rc = ce_store::read_attributes(conn, id, attributes);
        *found = rc == SQLITE_OK;
    }
    return rc;
}

// The value of attribute `name`, or null.
const std::string* attribute(const std::vector<ce_store::Attribute>& attributes, const char* name) {
    for (const auto& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

Outcome run_lookup(ce_store::Connection& conn, bool opened, const std::string& name, bool json) {
    std::vector<ce_store::Attribute> file, type;
    bool have_file = false, have_type = false;
    if (opened) {
        int rc = find_and_read(conn, "Files", name, &file, &have_file);
        const std::string* type_name = have_file ? attribute(file, "FNS_TYPE") : nullptr;
        if (rc == SQLITE_OK && type_name != nullptr) rc = find_and_read(conn, "Types", *type_name, &type, &have_type);
        if (rc != SQLITE_OK) return sqlite_failure(rc);
    }
    const auto* f = have_file ? &file : nullptr;
    const auto* t = have_type ? &type : nullptr;
    return {json ? cedb::json_lookup(name, f, t) + "\n" : cedb::text_lookup(name, f, t), "", have_file ? 0 : 1};
}

// Appends SQLite's integrity report, unless it is just "ok", to `*problems`.
int integrity_problems(ce_store::Connection& conn, std::vector<std::string>* problems) {
    ce_store::Query q(conn, "PRAGMA integrity_check");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        std::string line = q.column_bytes(0);
        if (line != "ok") problems->push_back("integrity: " + line);
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Appends the rows of our layout that point nowhere to `*problems`.
int layout_problems(ce_store::Connection& conn, std::vector<std::string>* problems) {
    int64_t n = 0;
    {
        ce_store::Query q(conn, "SELECT count(*) FROM entries WHERE ns NOT IN (SELECT id FROM namespaces)");
        int rc = q.step();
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

// Appends every Files entry whose FNS_TYPE names no stored type.
int dangling_types(ce_store::Connection& conn, std::vector<std::string>* problems) {
    std::vector<ce_store::Namespace> all;
    int rc = ce_store::read_all(conn, &all);
    if (rc != SQLITE_OK) return rc;
    int64_t types = 0;
    rc = ce_store::find_namespace(conn, "Types", &types);
    for (const auto& ns : all) {
        if (ns.name != "Files") continue;
        for (size_t j = 0; rc == SQLITE_OK && j < ns.entries.size(); ++j) {
            const std::string* type = attribute(ns.entries[j].attributes, "FNS_TYPE");
            if (type == nullptr) continue;
            int64_t id = 0;
            if (types != 0) rc = ce_store::find_entry(conn, types, *type, false, &id);
            if (rc == SQLITE_OK && id == 0) {
                const std::string* file = attribute(ns.entries[j].attributes, "FNS_FILENAME");
                std::string which = file ? "FNS_FILENAME " + cedb::text_string(*file) : "no FNS_FILENAME";
                problems->push_back("Files entry " + std::to_string(j + 1) + " (" + which + "): FNS_TYPE " +
                                    cedb::text_string(*type) + " names no type");
            }
        }
    }
    return rc;
}

Outcome run_check(ce_store::Connection& conn, bool opened) {
    if (!opened) return {"database user: empty, nothing to check\nok\n", "", 0};
    std::vector<std::string> problems;
    int rc = integrity_problems(conn, &problems);
    // Entries are only worth reading from a sound file.
    if (rc == SQLITE_OK && problems.empty()) rc = layout_problems(conn, &problems);
    if (rc == SQLITE_OK && problems.empty()) rc = dangling_types(conn, &problems);
    if (rc == SQLITE_CORRUPT) {
        problems.push_back(std::string("integrity: ") + sqlite3_errstr(rc));
    } else if (rc != SQLITE_OK) {
        return sqlite_failure(rc);
    }
    if (problems.empty()) return {"database user: ok\n", "", 0};
    std::string out;
    for (const auto& p : problems) out += p + "\n";
    out += "database user: " + std::to_string(problems.size()) +
           (problems.size() == 1 ? " problem\n" : " problems\n");
    return {out, "", 1};
}

Outcome run(const Options& o) {
    if (o.command == "help") return {kUsage, "", 0};
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return failure("HOME is not set");
    ce_store::Connection conn;
    std::string error;
    ce_store::ReadOpen opened = ce_store::open_for_reading(home, kDatabase, &conn, &error);
    if (opened == ce_store::ReadOpen::failed) return failure(error);
    bool ok = opened == ce_store::ReadOpen::ok;
    if (o.command == "dump") return run_dump(conn, ok, o.json);
    if (o.command == "lookup") return run_lookup(conn, ok, o.name, o.json);
    return run_check(conn, ok);
}

// Writes all of `text` to `fd`; false on failure.
bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    Outcome outcome;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "open" || args[0] == "xdg-sync")) {
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        cedb::VerbOutcome v = args[0] == "open" ? cedb::run_open(rest) : xdg_sync::run_xdg_sync(rest);
        outcome = {v.out, v.err, v.status};
    } else if (!parse_args(args, &options, &error)) {
        outcome = {"", "cedb: " + error + "\n" + kUsage, kError};
    } else {
        outcome = run(options);
    }
    if (!write_all(STDOUT_FILENO, outcome.out)) {
        write_all(STDERR_FILENO, std::string("cedb: cannot write the output: ") + std::strerror(errno) + "\n");
        return kError;
    }
    write_all(STDERR_FILENO, outcome.err);
    return outcome.status;
}
