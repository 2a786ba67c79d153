// cedb: the inspector of the Classing Engine database "user" under HOME.
// main parses the command line, runs one verb and alone decides the exit.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cedb_open.h"
#include "cedb_verbs.h"
#include "xdg_sync.h"

namespace {

using cedb::Options;
using cedb::Outcome;

// One verb: its name, its operand (or null), whether it has a --json form,
// its usage line and what it does.
struct Verb {
    const char* name;
    const char* operand;
    bool json;
    Outcome (*run)(const Options&);
    const char* usage;
    const char* about;
};

const Verb kVerbs[] = {
    {"dump", nullptr, true, cedb::run_dump, "cedb dump [--json] [--db PATH]",
     "Lists every namespace, entry and attribute.\n"},
    {"lookup", "NAME", true, cedb::run_lookup, "cedb lookup NAME [--json] [--db PATH]",
     "Shows the Files entry a file NAME matches, its type, and (as text) the type's icon.\n"
     "Status 1 when no Files entry matches.\n"},
    {"check", nullptr, false, cedb::run_check, "cedb check [--db PATH]",
     "Checks integrity, Files entries naming no type, and icon files that are\n"
     "missing, empty or malformed. Status 1 when it finds problems.\n"},
    {"icon", "PATH|TYPE", true, cedb::run_icon, "cedb icon PATH|TYPE [--json] [--db PATH]",
     "Draws an icon file, or a type's icon with its mask applied.\n"},
    {"remove", "TYPE", true, cedb::run_remove, "cedb remove TYPE [--json] [--db PATH]",
     "Removes a type, the Files entries bound to it and the icon files in\n"
     ".cetables that no other type names, holding /tmp/zarn.celock.\n"
     "Status 1 when nothing names the type.\n"},
    {"lock", nullptr, true, cedb::run_lock, "cedb lock [--break] [--json]",
     "Tells whether /tmp/zarn.celock is free, held (by which process) or stale;\n"
     "--break removes a stale one. Status 1 when held or stale.\n"},
};

// The verbs of the desktop's side, which parse their own arguments.
struct DesktopVerb {
    const char* name;
    Outcome (*run)(const std::vector<std::string>&);
    const char* usage;
    const char* about;
};

const DesktopVerb kDesktopVerbs[] = {
    {"open", cedb::run_open,
     "cedb open [--run] FILE\n"
     "       cedb open [--run] --type TYPE [--] [FILE]",
     "Prints the command the desktop runs to open FILE (its type's TYPE_OPEN, with\n"
     "$FILE replaced by the path quoted for the shell); --type names the type, and\n"
     "without FILE opens the file name the type is bound to. --run runs it with\n"
     "/bin/sh -c. Status 1 when FILE matches no Files entry.\n"},
    {"xdg-sync", xdg_sync::run_xdg_sync, "cedb xdg-sync [--remove]",
     "Publishes the database to the desktop: desktop entries, icons, MIME types\n"
     "and default applications under XDG_DATA_HOME and XDG_CONFIG_HOME.\n"
     "--remove takes everything it published away again.\n"},
};

const DesktopVerb* find_desktop_verb(const std::string& name) {
    for (const DesktopVerb& v : kDesktopVerbs)
        if (name == v.name) return &v;
    return nullptr;
}

const Verb* find_verb(const std::string& name) {
    for (const Verb& v : kVerbs)
        if (name == v.name) return &v;
    return nullptr;
}

std::string usage() {
    std::string out;
    for (const Verb& v : kVerbs) out += std::string(out.empty() ? "usage: " : "       ") + v.usage + "\n";
    for (const DesktopVerb& v : kDesktopVerbs) out += std::string("       ") + v.usage + "\n";
    return out +
           "       cedb VERB --help\n"
           "       cedb --version\n"
           "Inspects the Classing Engine database \"user\" in HOME/.cetables.\n";
}

// What the command line asks for besides a verb.
enum class Ask { verb, help, version };

// Parses the arguments after the program name into `*o`. Returns false
// with a message in `*error` for anything not in the usage.
bool parse_args(const std::vector<std::string>& args, Options* o, Ask* ask, std::string* error) {
    std::vector<std::string> words;
    bool help = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const Verb* verb = words.empty() ? nullptr : find_verb(words[0]);
        const bool operand_due = verb != nullptr && verb->operand != nullptr && words.size() == 1;
        if (a == "--json") {
            o->json = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            *ask = Ask::version;
            return true;
        } else if (a == "--break") {
            o->break_lock = true;
        } else if (a == "--db" || a.rfind("--db=", 0) == 0) {
            if (a == "--db" && i + 1 == args.size()) {
                *error = "--db needs a PATH";
                return false;
            }
            o->db = a == "--db" ? args[++i] : a.substr(5);
            if (o->db.empty()) {
                *error = "--db needs a PATH";
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-' && !operand_due) {
            // (where an operand is due, a word starting with '-' is the operand)
            *error = "unknown option: " + a;
            return false;
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) {
        if (help) *ask = Ask::help;
        if (!help) *error = "no command given";
        return help;
    }
    o->verb = words[0];
    const Verb* verb = find_verb(o->verb);
    if (verb == nullptr) {
        *error = "unknown command: " + o->verb;
        return false;
    }
    if (help) {
        *ask = Ask::help;
        return true;
    }
    const size_t want = verb->operand != nullptr ? 2 : 1;
    if (words.size() < want) {
        *error = o->verb + " needs a " + verb->operand;
        return false;
    }
    if (words.size() > want) {
        *error = "too many arguments";
        return false;
    }
    if (o->json && !verb->json) {
        *error = o->verb + " has no --json form";
        return false;
    }
    if (o->break_lock && o->verb != "lock") {
        *error = "--break belongs to lock";
        return false;
    }
    if (!o->db.empty() && o->verb == "lock") {
        *error = "lock reads no database";
        return false;
    }
    o->operands.assign(words.begin() + 1, words.end());
    return true;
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

Outcome run(const std::vector<std::string>& args) {
    if (!args.empty()) {
        if (const DesktopVerb* verb = find_desktop_verb(args[0])) {
            const std::vector<std::string> rest(args.begin() + 1, args.end());
            for (const std::string& a : rest) {
                if (a == "--") break;
                if (a == "--help" || a == "-h")
                    return {std::string("usage: ") + verb->usage + "\n" + verb->about, "", cedb::kDone};
            }
            return verb->run(rest);
        }
    }
    Options options;
    Ask ask = Ask::verb;
    std::string error;
    if (!parse_args(args, &options, &ask, &error)) return {"", "cedb: " + error + "\n" + usage(), cedb::kError};
    if (ask == Ask::version) return {std::string("cedb ") + ZARN_VERSION + "\n", "", cedb::kDone};
    const Verb* verb = find_verb(options.verb);
    if (ask == Ask::help) {
        if (verb == nullptr) return {usage(), "", cedb::kDone};
        return {std::string("usage: ") + verb->usage + "\n" + verb->about, "", cedb::kDone};
    }
    return verb->run(options);
}

}  // namespace

int main(int argc, char** argv) {
    Outcome outcome = run(std::vector<std::string>(argv + 1, argv + argc));
    if (!write_all(STDOUT_FILENO, outcome.out)) {
        write_all(STDERR_FILENO, std::string("cedb: cannot write the output: ") + std::strerror(errno) + "\n");
        return cedb::kError;
    }
    write_all(STDERR_FILENO, outcome.err);
    return outcome.status;
}
