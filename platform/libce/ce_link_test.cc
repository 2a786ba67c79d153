// Tests of the connection the stand-in keeps across sessions: the journal
// chosen by filesystem, the schema checked again when another connection
// changed the database, and the process id kept across fork.
#include "ce_link.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ce/ce.h"
#include "libce_test_util.h"
#include "store_dump.h"
#include "testutil.h"

namespace {

using libce_test::add_entry;
using libce_test::open_user;
using libce_test::Tx;

bool network(const std::string&) { return true; }
bool local(const std::string&) { return false; }

// Restores the real filesystem probe when it goes away.
struct ProbeGuard {
    explicit ProbeGuard(ce_link::NetworkProbe probe) { ce_link::set_network_probe(probe); }
    ~ProbeGuard() { ce_link::set_network_probe(nullptr); }
};

bool commit_one(const std::string& name) {
    Tx tx;
    bool ok = open_user(&tx) == CE_OK && add_entry(tx.files, {{"FNS_FILENAME", name}}) != nullptr &&
              ce_commit_write(nullptr) == CE_OK;
    return ce_end() == CE_OK && ok;
}

// The journal a database file was last written with, from its header: 1 for
// a rollback journal, 2 for WAL; -1 when it cannot be read.
int journal_of(const std::string& path) {
    std::string bytes = testutil::read_file(path);
    return bytes.size() < 100 ? -1 : bytes[18];
}

TEST(CeLink, JournalFollowsTheFilesystem) {
    struct Case {
        const char* what;
        ce_link::NetworkProbe first, second;  // probes for two connections in turn
        int journal;                          // after the second
    } cases[] = {
        {"local", local, local, 2},
        {"network", network, network, 1},
        {"moved to a network share", local, network, 1},
        {"moved back", network, local, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempHome home;
        std::string db = home.path(".cetables/user.db");
        {
            ProbeGuard probe(c.first);
            ASSERT_TRUE(commit_one("first.exe"));
        }
        {
            testutil::TempHome elsewhere;  // closes the kept connection
            ASSERT_EQ(ce_begin(nullptr), CE_OK);
            ASSERT_EQ(ce_end(), CE_OK);
        }
        ProbeGuard probe(c.second);
        ASSERT_TRUE(commit_one("second.exe"));
        EXPECT_EQ(journal_of(db), c.journal);
        if (c.journal == 1) {
            EXPECT_FALSE(testutil::exists(db + "-wal"));
        }
        EXPECT_EQ(store_dump::dump(home.home()),
                  "Files\n  #1\n    FNS_FILENAME str first.exe\n  #2\n    FNS_FILENAME str second.exe\nTypes\n");
        EXPECT_EQ(store_dump::integrity(home.home()), "ok");
    }
}

TEST(CeLink, LocalFoldersAreNotNetworkFilesystems) {
    testutil::TempHome home;
    EXPECT_FALSE(ce_link::on_network_filesystem(home.home()));
    EXPECT_FALSE(ce_link::on_network_filesystem(home.path("no/such/folder")));
}

// Runs `sql` on database "user" of `home` through a connection of its own.
int run_sql(const testutil::TempHome& home, const char* sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(home.path(".cetables/user.db").c_str(), &db);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return rc;
}

TEST(CeLink, SchemaIsCheckedAgainWhenAnotherConnectionChangedIt) {
    testutil::TempHome home;
    ASSERT_TRUE(commit_one("a.exe"));
    ASSERT_TRUE(commit_one("b.exe"));  // the kept connection, checked once
    ASSERT_EQ(run_sql(home, "PRAGMA user_version = 99"), SQLITE_OK);  // a newer layout
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    EXPECT_EQ(ce_start_write("user"), CE_ERR_BAD_DATABASE);
    ASSERT_EQ(ce_end(), CE_OK);
    ASSERT_EQ(run_sql(home, "PRAGMA user_version = 1"), SQLITE_OK);
    EXPECT_TRUE(commit_one("c.exe"));
}

TEST(CeLink, LayoutMadeInAWriteThatIsRolledBackIsMadeAgain) {
    testutil::TempHome home;
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);  // no commit: the layout is gone again
    ASSERT_TRUE(commit_one("a.exe"));
    EXPECT_EQ(store_dump::dump(home.home()), "Files\n  #1\n    FNS_FILENAME str a.exe\nTypes\n");
}

TEST(CeLink, ProcessIdIsKeptAcrossFork) {
    EXPECT_EQ(ce_link::self(), getpid());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ce_link::self() == getpid() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ce_link::self(), getpid());
}

}  // namespace
