// Tests of the SQLite Classing Engine stand-in through ce/ce.h, and of the
// store's promises across real processes.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ce/ce.h"
#include "ce_store.h"
#include "libce_test_util.h"
#include "store_dump.h"
#include "testutil.h"

namespace {

using libce_test::add_entry;
using libce_test::Attrs;
using libce_test::open_user;
using libce_test::Tx;
using libce_test::value_of;

// The store dump of a database whose Files entries are the given file names
// (type text "str", numbered from 1 in order) and whose Types is empty.
std::string files_dump(const std::vector<std::string>& names) {
    std::string text = "Files\n";
    for (size_t i = 0; i < names.size(); ++i)
        text += "  #" + std::to_string(i + 1) + "\n    FNS_FILENAME str " + names[i] + "\n";
    return text + "Types\n";
}

class CeTest : public ::testing::Test {
protected:
    void TearDown() override { ce_end(); }
    std::string db_path() const { return home_.path(".cetables/user.db"); }
    testutil::TempHome home_;
};

// ---- Sessions and the database file ----

TEST(CeSession, BeginNeedsHome) {
    testutil::TempHome home;
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value == nullptr ? "unset" : "empty");
        testutil::ScopedEnv env(
            "HOME", value == nullptr ? std::nullopt : std::optional<std::string>(value));
        EXPECT_EQ(ce_begin(nullptr), CE_ERR_NO_HOME);
    }
    EXPECT_EQ(ce_end(), CE_OK);  // harmless without a session
}

TEST_F(CeTest, DatabaseNames) {
    struct Case {
        const char* name;
        int expected;
    } cases[] = {
        {"user", CE_OK},
        {"A-z_09", CE_OK},
        {"", CE_ERR_BAD_DATABASE},
        {"../user", CE_ERR_BAD_DATABASE},
        {"a b", CE_ERR_BAD_DATABASE},
        {"user.db", CE_ERR_BAD_DATABASE},
        {"us/er", CE_ERR_BAD_DATABASE},
        {"\xc3\xa9t\xc3\xa9", CE_ERR_BAD_DATABASE},
        {"x'; DROP TABLE namespaces; --", CE_ERR_BAD_DATABASE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ce_begin(nullptr), CE_OK);
        EXPECT_EQ(ce_start_write(c.name), c.expected);
        EXPECT_EQ(ce_end(), CE_OK);
        if (c.expected != CE_OK) {
            EXPECT_FALSE(testutil::exists(home_.path(".cetables/" + std::string(c.name) + ".db")));
        }
    }
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    EXPECT_EQ(ce_start_write(nullptr), CE_ERR_ARGUMENT);
}

TEST(CeFiles, CreatedOnFirstWriteWithPrivateModes) {
    testutil::TempHome home(false);
    mode_t old = umask(0);  // the modes must not depend on the umask
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    EXPECT_FALSE(testutil::exists(home.path(".cetables")));  // not before a write needs them
    ASSERT_EQ(ce_start_write("user"), CE_OK);
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(home.path(".cetables").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(home.path(".cetables/user.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// ---- Attributes ----

TEST_F(CeTest, AttributesKeepOrderAndBytes) {
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    const std::string binary("a\0b\x01\x7f\xc3\xa9\"\\\xff", 10);
    for (bool store_first : {false, true}) {
        SCOPED_TRACE(store_first ? "stored entry" : "allocated entry");
        CE_ENTRY e = nullptr;
        ASSERT_EQ(ce_alloc_entry(tx.types, &e), CE_OK);
        std::string name = store_first ? "stored" : "allocated";
        if (store_first) {
            ASSERT_EQ(ce_add_attribute(tx.types, &e, "TYPE_NAME", "type-id", name.c_str(), 6),
                      CE_OK);
            ASSERT_EQ(ce_add_entry(tx.types, e), CE_OK);
        }
        ASSERT_EQ(ce_add_attribute(tx.types, &e, "B", "str", "1", 1), CE_OK);
        ASSERT_EQ(ce_add_attribute(tx.types, &e, "A", "str", binary.data(), int(binary.size())),
                  CE_OK);
        ASSERT_EQ(ce_add_attribute(tx.types, &e, "C", "str", nullptr, 0), CE_OK);
        EXPECT_EQ(ce_add_attribute(tx.types, &e, "B", "other", "2", 1), CE_ERR_ATTRIBUTE_EXISTS);
        EXPECT_EQ(value_of(tx.types, e, "B"), "1");  // unchanged
        ASSERT_EQ(ce_modify_attribute(tx.types, &e, "B", "color", "changed", 7), CE_OK);
        EXPECT_EQ(ce_modify_attribute(tx.types, &e, "D", "str", "x", 1), CE_ERR_NO_SUCH_ATTRIBUTE);
        EXPECT_EQ(ce_add_attribute(tx.types, &e, "E", "str", nullptr, 3), CE_ERR_ARGUMENT);
        EXPECT_EQ(ce_add_attribute(tx.types, &e, "E", "str", "x", -1), CE_ERR_ARGUMENT);
        EXPECT_EQ(ce_add_attribute(tx.types, &e, nullptr, "str", "x", 1), CE_ERR_ARGUMENT);
        EXPECT_EQ(ce_add_attribute(tx.types, &e, "E", nullptr, "x", 1), CE_ERR_ARGUMENT);
        EXPECT_EQ(ce_add_attribute(tx.types, nullptr, "E", "str", "x", 1), CE_ERR_ARGUMENT);
        EXPECT_EQ(ce_add_attribute(tx.files, &e, "E", "str", "x", 1),
                  CE_ERR_ARGUMENT);  // wrong namespace
        if (!store_first) {
            ASSERT_EQ(ce_add_attribute(tx.types, &e, "TYPE_NAME", "type-id", name.c_str(), 9),
                      CE_OK);
            ASSERT_EQ(ce_add_entry(tx.types, e), CE_OK);
        }
        // The returned value is a NUL-terminated copy of every byte.
        CE_ATTRIBUTE a = ce_get_attribute_id(tx.types, "A");
        const char* v = ce_get_attribute(tx.types, e, a);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(v, binary.size()), binary);
        EXPECT_EQ(v[binary.size()], '\0');
        EXPECT_STREQ(ce_get_attribute(tx.types, e, ce_get_attribute_id(tx.types, "C")), "");
        EXPECT_EQ(ce_get_attribute(tx.types, e, ce_get_attribute_id(tx.types, "D")), nullptr);
    }
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(
        store_dump::dump(home_.home()),
        "Files\nTypes\n"
        "  #1\n    B color changed\n"
        "    A str a\\00b\\01\\7f\xc3\xa9\"\\\xff\n    C str \n    TYPE_NAME type-id allocated\n"
        "  #2\n    TYPE_NAME type-id stored\n    B color changed\n"
        "    A str a\\00b\\01\\7f\xc3\xa9\"\\\xff\n    C str \n");
}

// ---- Entries ----

TEST_F(CeTest, OneTypePerName) {
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    ASSERT_NE(add_entry(tx.types, {{"TYPE_NAME", "A"}, {"TYPE_OPEN", "old"}, {"TYPE_ICON", "i"}}),
              nullptr);
    ASSERT_NE(add_entry(tx.types, {{"TYPE_NAME", "B"}}), nullptr);
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);

    ASSERT_EQ(open_user(&tx), CE_OK);
    CE_ENTRY old_a = ce_get_entry(tx.types, 1, "A");
    ASSERT_NE(old_a, nullptr);
    // A new entry named A replaces the stored A, in its place.
    CE_ENTRY new_a = add_entry(tx.types, {{"TYPE_OPEN", "new"}, {"TYPE_NAME", "A"}});
    ASSERT_NE(new_a, nullptr);
    EXPECT_EQ(value_of(tx.types, old_a, "TYPE_OPEN"), "new");
    EXPECT_EQ(value_of(tx.types, old_a, "TYPE_ICON"), "<none>");
    // Renaming B to A: B's entry is now the only A.
    CE_ENTRY b = ce_get_entry(tx.types, 1, "B");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ce_modify_attribute(tx.types, &b, "TYPE_NAME", "type-id", "A", 1), CE_OK);
    EXPECT_EQ(ce_get_entry(tx.types, 1, "B"), nullptr);
    EXPECT_EQ(value_of(tx.types, new_a, "TYPE_NAME"), "A");  // old handles follow
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(store_dump::dump(home_.home()), "Files\nTypes\n  #2\n    TYPE_NAME type-id A\n");
}

TEST_F(CeTest, FilesLookup) {
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    // Stored in this order; each entry's TAG names it.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"letter.wri", "exact"}, {"*.wri", "glob"},    {"*.WRI", "GLOB"},
        {"*.txt", "txt-old"},    {"*.txt", "txt-new"}, {"dup.exe", "dup-old"},
        {"dup.exe", "dup-new"},  {"[ab]?.c", "class"}, {"*", "star-late"},
    };
    for (const auto& [filename, tag] : stored)
        ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", filename}, {"TAG", tag}}), nullptr);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"letter.wri", "exact"},     // exact wins over newer globs
        {"other.wri", "star-late"},  // newest matching glob
        {"*.wri", "glob"},           // a pattern as key matches itself exactly
        {"*.txt", "txt-new"},        // newest of equal exact values
        {"dup.exe", "dup-new"},     {"a1.c", "star-late"},
    };
    for (const auto& [key, tag] : cases) {
        SCOPED_TRACE(key);
        CE_ENTRY e = ce_get_entry(tx.files, 1, key.c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(value_of(tx.files, e, "TAG"), tag);
    }
    // Without the catch-all pattern.
    CE_ENTRY star = ce_get_entry(tx.files, 1, "*");
    ASSERT_EQ(ce_modify_attribute(tx.files, &star, "FNS_FILENAME", "str", "star", 4), CE_OK);
    const std::vector<std::pair<std::string, std::string>> cases2 = {
        {"other.wri", "glob"},
        {"LETTER.WRI", "GLOB"},
        {"Letter.Wri", "<null>"},
        {"x.txt", "txt-new"},
        {"a1.c", "class"},
        {"c1.c", "<null>"},
        {"ab.c", "class"},
        {"star", "star-late"},
        {".wri", "glob"},
        {"letter.wri.bak", "<null>"},
        {"x'; DROP TABLE entries; --", "<null>"},
    };
    for (const auto& [key, tag] : cases2) {
        SCOPED_TRACE(key);
        CE_ENTRY e = ce_get_entry(tx.files, 1, key.c_str());
        EXPECT_EQ(e == nullptr ? "<null>" : value_of(tx.files, e, "TAG"), tag);
    }
    // Types and other namespaces match exactly only.
    ASSERT_NE(add_entry(tx.types, {{"TYPE_NAME", "*-prog"}}), nullptr);
    EXPECT_EQ(ce_get_entry(tx.types, 1, "Clock-prog"), nullptr);
    EXPECT_NE(ce_get_entry(tx.types, 1, "*-prog"), nullptr);
    CE_NAMESPACE other = nullptr;
    ASSERT_EQ(ce_add_namespace("Other", &other), CE_OK);
    ASSERT_NE(add_entry(other, {{"NAME", "n*"}, {"TAG", "other"}}), nullptr);
    EXPECT_EQ(ce_get_entry(other, 1, "nx"), nullptr);
    CE_ENTRY o = ce_get_entry(other, 1, "n*");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(value_of(other, o, "TAG"), "other");
}

TEST(CeStore, GlobKinds) {
    struct Case {
        std::string value;
        bool globs;
        ce_store::GlobKind kind;
    } cases[] = {
        {"letter.wri", true, ce_store::kNotGlob},
        {"*.wri", true, ce_store::kSuffixGlob},
        {"*", true, ce_store::kSuffixGlob},
        {"*.*", true, ce_store::kScannedGlob},
        {"a*.wri", true, ce_store::kScannedGlob},
        {"*.w?i", true, ce_store::kScannedGlob},
        {"*[ab]", true, ce_store::kScannedGlob},
        {"*\\x", true, ce_store::kScannedGlob},
        {"back\\slash", true, ce_store::kNotGlob},
        {std::string("*a\0b", 4), true, ce_store::kNotGlob},
        {"*.wri", false, ce_store::kNotGlob},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ce_store::glob_kind(c.value, c.globs), c.kind);
    }
}

// Patterns are found the same way whether "*suffix" patterns are marked for
// the key index or, as in databases written before that mark, for a scan;
// and a newer pattern of either kind wins over an older one of the other.
TEST_F(CeTest, FilesPatternsOfBothKindsAndOlderMarks) {
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"*.txt", "suffix-old"}, {"[xy].txt", "scanned"}, {"*y.txt", "suffix-new"},
        {"*.wri", "wri"},        {"*\\.c", "escaped"},    {"*ab", "ab"},
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x.txt", "scanned"}, {"y.txt", "suffix-new"}, {"z.txt", "suffix-old"},
        {"a.wri", "wri"},     {"a.c", "escaped"},      {"a\\.c", "escaped"},
        {"ab", "ab"},         {"cab", "ab"},           {"b", "<null>"},
        {"*ab", "ab"},        {"a*b", "<null>"},       {"", "<null>"},
    };
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "older marks" : "current marks");
        testutil::TempHome home;
        Tx tx;
        ASSERT_EQ(open_user(&tx), CE_OK);
        for (const auto& [filename, tag] : stored)
            ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", filename}, {"TAG", tag}}), nullptr);
        ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
        if (older) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(home.path(".cetables/user.db").c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, "UPDATE entries SET glob = 1 WHERE glob <> 0", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        ASSERT_EQ(open_user(&tx), CE_OK);
        for (const auto& [key, tag] : cases) {
            SCOPED_TRACE(key);
            CE_ENTRY e = ce_get_entry(tx.files, 1, key.c_str());
            EXPECT_EQ(e == nullptr ? "<null>" : value_of(tx.files, e, "TAG"), tag);
        }
        // A pattern renamed into a plain name is no longer matched, and back.
        CE_ENTRY wri = ce_get_entry(tx.files, 1, "a.wri");
        ASSERT_EQ(ce_modify_attribute(tx.files, &wri, "FNS_FILENAME", "str", "plain", 5), CE_OK);
        EXPECT_EQ(ce_get_entry(tx.files, 1, "a.wri"), nullptr);
        ASSERT_EQ(ce_modify_attribute(tx.files, &wri, "FNS_FILENAME", "str", "*.wri", 5), CE_OK);
        EXPECT_EQ(ce_get_entry(tx.files, 1, "a.wri"), wri);
        ASSERT_EQ(ce_end(), CE_OK);
    }
}

TEST_F(CeTest, BadArgumentsAreRefused) {
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    CE_ENTRY e = nullptr;
    EXPECT_EQ(ce_alloc_entry(nullptr, &e), CE_ERR_ARGUMENT);
    EXPECT_EQ(ce_alloc_entry(tx.files, nullptr), CE_ERR_ARGUMENT);
    EXPECT_EQ(ce_add_entry(tx.files, nullptr), CE_ERR_ARGUMENT);
    EXPECT_EQ(ce_get_attribute_id(nullptr, "X"), nullptr);
    EXPECT_EQ(ce_get_attribute_id(tx.files, nullptr), nullptr);
    ASSERT_EQ(ce_alloc_entry(tx.files, &e), CE_OK);
    EXPECT_EQ(ce_get_attribute(tx.files, e, nullptr), nullptr);
    EXPECT_EQ(ce_get_attribute(tx.types, e, ce_get_attribute_id(tx.types, "X")), nullptr);
    // Handles of an ended session are refused rather than used.
    ASSERT_EQ(ce_end(), CE_OK);
    CE_NAMESPACE old_files = tx.files;
    ASSERT_EQ(open_user(&tx), CE_OK);
    CE_ENTRY stale = e;
    EXPECT_EQ(ce_add_entry(tx.files, stale), CE_ERR_ARGUMENT);
    (void)old_files;
}

// ---- Files that are not our database ----

TEST_F(CeTest, ForeignFilesAreRefusedAndLeftAlone) {
    std::string sqlite_header("SQLite format 3\0", 16);
    std::string foreign_db;
    {
        // A real SQLite database that is not ours.
        std::string p = home_.path("foreign.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        foreign_db = testutil::read_file(p);
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text", "not a database at all\n"},
        {"zeros", std::string(4096, '\0')},
        {"one byte", "x"},
        {"header only", sqlite_header},
        {"damaged header", sqlite_header + std::string(84, '\xff') + std::string(3996, 'x')},
        {"foreign sqlite", foreign_db},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        testutil::write_file(db_path(), bytes);
        ASSERT_EQ(ce_begin(nullptr), CE_OK);
        int rc = ce_start_write("user");
        EXPECT_TRUE(rc == CE_ERR_BAD_DATABASE || rc == CE_ERR_IO) << rc;
        EXPECT_NE(rc, CE_OK);
        EXPECT_EQ(ce_end(), CE_OK);
        EXPECT_EQ(testutil::read_file(db_path()), bytes);
    }
}

TEST_F(CeTest, EmptyFileIsANewDatabase) {
    testutil::write_file(db_path(), "");
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump({}));
}

// ---- A real signal in this process ----

void abort_and_end(int) {
    ce_abort_write(nullptr);
    ce_end();
}

TEST_F(CeTest, SignalHandlerAbortsTheOpenWrite) {
    struct sigaction sa = {}, old = {};
    sa.sa_handler = abort_and_end;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_start_write("user"), CE_OK);
    CE_ENTRY e = add_entry(tx.files, {{"FNS_FILENAME", "signalled.exe"}});
    ASSERT_NE(e, nullptr);
    raise(SIGUSR1);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(ce_commit_write(nullptr), CE_ERR_STATE);  // the session is over
    ASSERT_EQ(open_user(&tx), CE_OK);
    EXPECT_EQ(ce_get_entry(tx.files, 1, "signalled.exe"), nullptr);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump({}));
}

// ---- Other processes ----

// Runs `body` in a forked child, which exits with its result; returns the
// child's pid. The child uses only the Classing Engine and _exit.
template <class F>
pid_t spawn(F body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// Waits for `pid`; returns its exit status, or 128 + signal number.
int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child: writes one entry FNS_FILENAME=`name` in its own transaction.
// Returns 0 on success, else the step that failed.
int write_one(const std::string& name) {
    Tx tx;
    if (open_user(&tx) != CE_OK) return 10;
    if (add_entry(tx.files, {{"FNS_FILENAME", name}}) == nullptr) return 11;
    if (ce_commit_write(nullptr) != CE_OK) return 12;
    return ce_end() == CE_OK ? 0 : 13;
}

// Tells the other end of `fd` one byte.
void tell(int fd) {
    char c = 1;
    if (write(fd, &c, 1) != 1) _exit(20);
}

// Waits for one byte; false when the writer went away first.
bool hear(int fd) {
    char c;
    return read(fd, &c, 1) == 1;
}

// A database that SQLite still opens but whose b-trees are damaged (a page
// that no longer says what it is, a file cut short) is refused before the
// first write, and the file is left exactly as it was.
TEST_F(CeTest, DamagedDatabaseIsRefusedAndLeftAlone) {
    // Made by a process that ends normally, so that everything is in user.db.
    ASSERT_EQ(
        wait_for(spawn([] {
            for (int i = 0; i < 5; ++i) {
                Tx tx;
                if (open_user(&tx) != CE_OK) return 10;
                for (int j = 0; j < 100; ++j) {
                    std::string name =
                        "file-" + std::to_string(i) + "-" + std::to_string(j) + ".exe";
                    if (add_entry(tx.files, {{"FNS_FILENAME", name}, {"FNS_TYPE", "T"}}) == nullptr)
                        return 11;
                }
                if (ce_commit_write(nullptr) != CE_OK || ce_end() != CE_OK) return 12;
            }
            std::exit(0);
        })),
        0);
    ASSERT_FALSE(testutil::exists(db_path() + "-wal"));
    const std::string sound = testutil::read_file(db_path());
    ASSERT_GT(sound.size(), 4u * 4096u);
    std::string flipped = sound;
    flipped[4096 * 2] = '\x00';  // the page type of page 3
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"page type zeroed", flipped},
        {"last page cut in half", sound.substr(0, sound.size() - 2048)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        testutil::write_file(db_path(), bytes);
        // A fresh process, as every run of the tool is one.
        const int rc = wait_for(spawn([] {
            if (ce_begin(nullptr) != CE_OK) return 20;
            const int started = ce_start_write("user");
            ce_end();
            return started == CE_ERR_BAD_DATABASE ? 0 : 30 + started;
        }));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(testutil::read_file(db_path()), bytes);
    }
}

class CeProcessTest : public CeTest {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(fds_), 0);
        ASSERT_EQ(write_one("base.exe"), 0);
    }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
        CeTest::TearDown();
    }
    int fds_[2] = {-1, -1};
};

TEST_F(CeProcessTest, CommitIsSeenByAnotherProcess) {
    EXPECT_EQ(wait_for(spawn([] { return write_one("child.exe"); })), 0);
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump({"base.exe", "child.exe"}));
    int found = wait_for(spawn([] {
        Tx tx;
        if (open_user(&tx) != CE_OK) return 10;
        return ce_get_entry(tx.files, 1, "child.exe") != nullptr ? 0 : 1;
    }));
    EXPECT_EQ(found, 0);
}

TEST_F(CeProcessTest, KilledWriterLeavesNothingHalfDone) {
    // The child commits record after record, telling us after each commit,
    // and is killed at some moment of the next one.
    int fd = fds_[1];
    pid_t child = spawn([fd] {
        for (int i = 1;; ++i) {
            Tx tx;
            if (open_user(&tx) != CE_OK) return 10;
            for (int j = 0; j < 50; ++j) {
                std::string name = "r" + std::to_string(i) + "-" + std::to_string(j);
                if (add_entry(tx.files, {{"FNS_FILENAME", name}, {"N", std::to_string(i)}}) ==
                    nullptr)
                    return 11;
            }
            if (ce_commit_write(nullptr) != CE_OK || ce_end() != CE_OK) return 12;
            tell(fd);
        }
    });
    int acks = 0;
    while (acks < 5 && hear(fds_[0])) ++acks;
    kill(child, SIGKILL);
    EXPECT_EQ(wait_for(child), 128 + SIGKILL);
    EXPECT_EQ(store_dump::integrity(home_.home()), "ok");
    // Whole records only: 1 + 50 per committed record (5, or 6 if the kill
    // came after a commit but before its report).
    ce_store::Connection conn;
    std::string error;
    ASSERT_EQ(ce_store::open_for_reading(home_.home(), "user", &conn, &error),
              ce_store::ReadOpen::ok)
        << error;
    std::vector<ce_store::Namespace> all;
    ASSERT_EQ(ce_store::read_all(conn, &all), SQLITE_OK);
    ASSERT_EQ(all.size(), 2u);
    size_t n = all[0].entries.size();
    EXPECT_TRUE(n == 1 + 5 * 50 || n == 1 + 6 * 50) << n;
    // The database stays writable.
    EXPECT_EQ(write_one("after.exe"), 0);
}

TEST_F(CeProcessTest, KilledDuringOpenWriteLeavesNothing) {
    int fd = fds_[1];
    pid_t child = spawn([fd] {
        Tx tx;
        if (open_user(&tx) != CE_OK) return 10;
        if (add_entry(tx.files, {{"FNS_FILENAME", "never.exe"}}) == nullptr) return 11;
        tell(fd);
        pause();
        return 0;
    });
    ASSERT_TRUE(hear(fds_[0]));
    kill(child, SIGKILL);
    EXPECT_EQ(wait_for(child), 128 + SIGKILL);
    EXPECT_EQ(store_dump::integrity(home_.home()), "ok");
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump({"base.exe"}));
    EXPECT_EQ(write_one("after.exe"), 0);
}

TEST_F(CeProcessTest, ConcurrentWritersQueue) {
    int fd = fds_[1];
    pid_t first = spawn([fd] {
        Tx tx;
        if (open_user(&tx) != CE_OK) return 10;
        tell(fd);
        usleep(300 * 1000);  // the second writer waits meanwhile
        if (add_entry(tx.files, {{"FNS_FILENAME", "first.exe"}}) == nullptr) return 11;
        if (ce_commit_write(nullptr) != CE_OK) return 12;
        return ce_end() == CE_OK ? 0 : 13;
    });
    ASSERT_TRUE(hear(fds_[0]));
    pid_t second = spawn([] { return write_one("second.exe"); });
    EXPECT_EQ(wait_for(first), 0);
    EXPECT_EQ(wait_for(second), 0);
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump({"base.exe", "first.exe", "second.exe"}));
}

int g_signal_fd = -1;

// The shape of the tool's own handler: abandon, end, leave.
void abort_end_exit(int) {
    ce_abort_write(nullptr);
    ce_end();
    _exit(3);
}

TEST_F(CeProcessTest, SignalMidTransactionThenExit) {
    g_signal_fd = fds_[1];
    pid_t child = spawn([] {
        struct sigaction sa = {};
        sa.sa_handler = abort_end_exit;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGTERM, &sa, nullptr) != 0) return 10;
        Tx tx;
        if (open_user(&tx) != CE_OK) return 11;
        for (int i = 0;; ++i) {
            if (add_entry(tx.files, {{"FNS_FILENAME", "s" + std::to_string(i)}}) == nullptr)
                return 12;
            if (i == 10) tell(g_signal_fd);
        }
    });
    ASSERT_TRUE(hear(fds_[0]));
    kill(child, SIGTERM);
    EXPECT_EQ(wait_for(child), 3);
    EXPECT_EQ(store_dump::integrity(home_.home()), "ok");
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump({"base.exe"}));
    EXPECT_EQ(write_one("after.exe"), 0);
}

// ---- The connection kept from one session to the next ----

// Writes one entry FNS_FILENAME=`name` in its own session; true on success.
bool commit_one(const std::string& name) { return write_one(name) == 0; }

TEST_F(CeTest, ManySessionsEachSeeThePreviousCommits) {
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        Tx tx;
        ASSERT_EQ(open_user(&tx), CE_OK);
        for (int j = 0; j < i; ++j)
            ASSERT_NE(ce_get_entry(tx.files, 1, ("r" + std::to_string(j)).c_str()), nullptr) << j;
        EXPECT_EQ(ce_get_entry(tx.files, 1, ("r" + std::to_string(i)).c_str()), nullptr);
        ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", "r" + std::to_string(i)}}), nullptr);
        ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) expected.push_back("r" + std::to_string(i));
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump(expected));
    EXPECT_EQ(store_dump::integrity(home_.home()), "ok");
}

TEST_F(CeTest, EndWithoutCommitRollsBackAndKeepsNoLock) {
    ASSERT_TRUE(commit_one("kept.exe"));
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", "lost.exe"}}), nullptr);
    ASSERT_EQ(ce_end(), CE_OK);  // no commit
    // The connection stays open (its WAL with it), yet holds no transaction:
    // another connection may write at once, without waiting.
    EXPECT_TRUE(testutil::exists(db_path() + "-wal"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 0);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The next session neither sees the rolled-back entry nor stores it later.
    ASSERT_EQ(open_user(&tx), CE_OK);
    EXPECT_EQ(ce_get_entry(tx.files, 1, "lost.exe"), nullptr);
    EXPECT_NE(ce_get_entry(tx.files, 1, "kept.exe"), nullptr);
    ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", "after.exe"}}), nullptr);
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump({"kept.exe", "after.exe"}));
}

// The TAG of the Files entry that `key` finds in the database at `path`,
// read as cedb reads it; "<null>" when none.
std::string stored_tag(const std::string& path, const std::string& key) {
    ce_store::Connection conn;
    std::string error;
    if (ce_store::open_path_for_reading(path, &conn, &error) != ce_store::ReadOpen::ok)
        return error;
    int64_t ns = 0, id = 0;
    std::vector<ce_store::Attribute> attributes;
    if (ce_store::find_namespace(conn, "Files", &ns) != SQLITE_OK ||
        ce_store::find_entry(conn, ns, key, true, &id) != SQLITE_OK ||
        ce_store::read_attributes(conn, id, &attributes) != SQLITE_OK)
        return "<failed>";
    for (const ce_store::Attribute& a : attributes)
        if (a.name == "TAG") return a.value;
    return "<null>";
}

// A database of the first layout (without the table of pattern lengths) is
// read as it is, and the first write connection upgrades it; lookups give
// the same entries before and after, and patterns added later are found.
TEST(CeStoreLayout, FirstLayoutIsReadAndUpgraded) {
    testutil::TempHome home;
    const std::string path = home.path(".cetables/user.db");
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    for (const auto& [filename, tag] : Attrs{{"*.txt", "suffix-old"},
                                             {"[xy].txt", "scanned"},
                                             {"*y.txt", "suffix-new"},
                                             {"*ab", "ab"},
                                             {"plain.txt", "exact"}})
        ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", filename}, {"TAG", tag}}), nullptr);
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    const Attrs cases = {{"x.txt", "scanned"},   {"y.txt", "suffix-new"}, {"z.txt", "suffix-old"},
                         {"plain.txt", "exact"}, {"cab", "ab"},           {"b", "<null>"},
                         {"a*b", "<null>"},      {"late.wri", "<null>"}};
    auto layout = [&] {
        sqlite3* db = nullptr;
        int64_t version = -1;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                version = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return version;
    };
    ASSERT_EQ(layout(), 2);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DROP TABLE glob_suffixes; PRAGMA user_version = 1;", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    for (const auto& [key, tag] : cases)
        EXPECT_EQ(stored_tag(path, key), tag) << key << " (first layout)";
    EXPECT_EQ(layout(), 1);  // reading leaves it as it is
    {
        testutil::TempHome other;  // the kept connection goes; the next one opens anew
        ASSERT_TRUE(commit_one("other.exe"));
        testutil::ScopedEnv back("HOME", home.home());
        ASSERT_EQ(open_user(&tx), CE_OK);
        ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", "*.wri"}, {"TAG", "wri"}}), nullptr);
        ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
    }
    EXPECT_EQ(layout(), 2);
    for (auto [key, tag] : cases) {
        if (key == "late.wri") tag = "wri";
        EXPECT_EQ(stored_tag(path, key), tag) << key << " (upgraded)";
    }
    EXPECT_EQ(store_dump::integrity(home.home()), "ok");
}

TEST(CeKept, HomeChangedBetweenSessionsUsesTheNewHome) {
    testutil::TempHome a;
    ASSERT_TRUE(commit_one("a.exe"));
    {
        testutil::TempHome b;  // HOME is now b
        ASSERT_TRUE(commit_one("b.exe"));
        {
            testutil::ScopedEnv back_to_a("HOME", a.home());
            ASSERT_TRUE(commit_one("a2.exe"));
        }
        ASSERT_TRUE(commit_one("b2.exe"));
        EXPECT_EQ(store_dump::dump(b.home()), files_dump({"b.exe", "b2.exe"}));
    }
    EXPECT_EQ(store_dump::dump(a.home()), files_dump({"a.exe", "a2.exe"}));
    EXPECT_EQ(store_dump::integrity(a.home()), "ok");
}

// What becomes of the database file between two sessions of one process.
enum class Change { overwrite, rename_over, rename_away, remove };

// Puts `bytes` at `path` as `how` says: written into the same file, or as a
// new file renamed over it; or renames the file to `path`.old, or removes it.
void change_file(const std::string& path, Change how, const std::string& bytes) {
    if (how == Change::overwrite) {
        testutil::write_file(path, bytes);
    } else if (how == Change::rename_over) {
        testutil::write_file(path + ".new", bytes);
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    } else if (how == Change::rename_away) {
        ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
    } else {
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// Returns the number of entries in the database file at `path`, read
// directly; -1 when it cannot be read.
int entries_in(const std::string& path) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM entries", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

TEST(CeKept, FileChangedBetweenSessions) {
    std::string ours;  // a complete database of ours holding other.exe
    {
        testutil::TempHome other;
        ASSERT_TRUE(commit_one("other.exe"));
        testutil::TempHome elsewhere;  // a session here closes the connection to `other`
        ASSERT_EQ(ce_begin(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
        ours = testutil::read_file(other.path(".cetables/user.db"));
    }
    struct Case {
        const char* what;
        Change how;
        std::string bytes;
        int expected;            // of ce_start_write after the change
        std::string afterwards;  // the dump after a commit of after.exe, when accepted
    } cases[] = {
        {"text written over it", Change::overwrite, "not a database\n", CE_ERR_BAD_DATABASE, ""},
        {"zeros written over it", Change::overwrite, std::string(8192, '\0'), CE_ERR_BAD_DATABASE,
         ""},
        {"text renamed over it", Change::rename_over, "not a database\n", CE_ERR_BAD_DATABASE, ""},
        {"removed", Change::remove, "", CE_OK, files_dump({"after.exe"})},
        {"renamed away", Change::rename_away, "", CE_OK, files_dump({"after.exe"})},
        {"emptied", Change::overwrite, "", CE_OK, files_dump({"after.exe"})},
        {"another database renamed over it", Change::rename_over, ours, CE_OK,
         files_dump({"other.exe", "after.exe"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempHome home;
        std::string path = home.path(".cetables/user.db");
        ASSERT_TRUE(commit_one("before.exe"));  // still in the WAL of the kept connection
        change_file(path, c.how, c.bytes);
        ASSERT_EQ(ce_begin(nullptr), CE_OK);
        ASSERT_EQ(ce_start_write("user"), c.expected);
        if (c.expected != CE_OK) {
            ASSERT_EQ(ce_end(), CE_OK);
            EXPECT_EQ(testutil::read_file(path), c.bytes);
            // Nor is it written when the connection is gone for good.
            {
                testutil::TempHome elsewhere;
                ASSERT_TRUE(commit_one("elsewhere.exe"));
            }
            EXPECT_EQ(testutil::read_file(path), c.bytes);
            continue;
        }
        Tx tx;
        if (ce_add_namespace("Files", &tx.files) != CE_OK) tx.files = ce_get_namespace_id("Files");
        if (ce_add_namespace("Types", &tx.types) != CE_OK) tx.types = ce_get_namespace_id("Types");
        ASSERT_NE(tx.files, nullptr);
        EXPECT_EQ(ce_get_entry(tx.files, 1, "before.exe"), nullptr);
        ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", "after.exe"}}), nullptr);
        ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
        EXPECT_EQ(store_dump::dump(home.home()), c.afterwards);
        EXPECT_EQ(store_dump::integrity(home.home()), "ok");
        // A file renamed away got what the WAL held for it: it stands alone.
        if (c.how == Change::rename_away) {
            EXPECT_EQ(entries_in(path + ".old"), 1);
        }
    }
}

TEST_F(CeProcessTest, ForkedChildStartsItsOwnSessionAndParentGoesOn) {
    // The parent has its connection kept, and a session open (no write yet),
    // when it forks: the child drops both and works on its own.
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    pid_t child = spawn([] {
        if (ce_end() != CE_OK) return 9;  // the parent's session: not the child's to end
        Tx tx;
        if (open_user(&tx) != CE_OK) return 10;
        if (ce_get_entry(tx.files, 1, "base.exe") == nullptr) return 11;
        if (add_entry(tx.files, {{"FNS_FILENAME", "child.exe"}}) == nullptr) return 12;
        if (ce_commit_write(nullptr) != CE_OK || ce_end() != CE_OK) return 13;
        return write_one("child2.exe") == 0 ? 0 : 14;
    });
    EXPECT_EQ(wait_for(child), 0);
    ASSERT_EQ(ce_start_write("user"), CE_OK);
    CE_NAMESPACE files = ce_get_namespace_id("Files");
    ASSERT_NE(files, nullptr);
    EXPECT_NE(ce_get_entry(files, 1, "child2.exe"), nullptr);
    ASSERT_NE(add_entry(files, {{"FNS_FILENAME", "parent.exe"}}), nullptr);
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(write_one("parent2.exe"), 0);
    EXPECT_EQ(store_dump::dump(home_.home()),
              files_dump({"base.exe", "child.exe", "child2.exe", "parent.exe", "parent2.exe"}));
    EXPECT_EQ(store_dump::integrity(home_.home()), "ok");
}

TEST_F(CeTest, NormalExitClosesTheConnection) {
    // A child that commits and leaves through exit() closes its connection,
    // the last one to the database: the WAL is checkpointed into the file
    // and removed.
    pid_t child = spawn([] {
        if (write_one("child.exe") != 0) return 10;
        std::exit(0);
    });
    EXPECT_EQ(wait_for(child), 0);
    EXPECT_TRUE(testutil::exists(db_path()));
    EXPECT_FALSE(testutil::exists(db_path() + "-wal"));
    EXPECT_EQ(store_dump::dump(home_.home()), files_dump({"child.exe"}));
}

}  // namespace
