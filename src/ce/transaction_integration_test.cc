// The write transaction against the SQLite stand-in, in a temporary HOME.
#include "ce/transaction.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "store_dump.h"
#include "testutil.h"

namespace {

struct Tx {
    CE_NAMESPACE files = nullptr;
    CE_NAMESPACE types = nullptr;
};

int open_user(Tx* tx) { return open_ce_database("user", &tx->files, &tx->types); }

// True when a session can be begun, so that nothing was left open; the
// session is ended again.
bool nothing_left_open() {
    if (ce_begin(nullptr) != CE_OK) return false;
    ce_end();
    return true;
}

class TransactionIntegrationTest : public ::testing::Test {
protected:
    testutil::TempHome home_;
};

TEST_F(TransactionIntegrationTest, CreatesNamespacesOnceAndFindsThemAfter) {
    Tx tx;
    ASSERT_EQ(1, open_user(&tx));
    EXPECT_NE(tx.files, nullptr);
    EXPECT_NE(tx.types, nullptr);
    ASSERT_EQ(1, close_ce_database("user"));
    EXPECT_EQ("Files\nTypes\n", store_dump::dump(home_.home()));

    // Both exist now: found, and still one of each.
    Tx again;
    ASSERT_EQ(1, open_user(&again));
    EXPECT_NE(again.files, nullptr);
    EXPECT_NE(again.types, nullptr);
    EXPECT_EQ(CE_ERR_NAMESPACE_EXISTS, ce_add_namespace("Files", &again.files));
    ASSERT_EQ(1, close_ce_database("user"));
    EXPECT_EQ("Files\nTypes\n", store_dump::dump(home_.home()));
}

TEST_F(TransactionIntegrationTest, NamespacesExistOnlyOnceCommitted) {
    Tx tx;
    ASSERT_EQ(1, open_user(&tx));
    EXPECT_EQ(CE_OK, ce_end()) << "ended without a commit";
    EXPECT_EQ("", store_dump::dump(home_.home()));
    ASSERT_EQ(1, open_user(&tx));
    // Not found before: created afresh.
    ASSERT_EQ(1, close_ce_database("user"));
    EXPECT_EQ("Files\nTypes\n", store_dump::dump(home_.home()));
}

struct OpenFailure {
    const char* name;
    const char* db_name;
    bool unset_home;
    const char* database_bytes;  // written as HOME/.cetables/user.db when set
};

TEST_F(TransactionIntegrationTest, FailedOpenLeavesNothingOpen) {
    const std::vector<OpenFailure> cases = {
        {"empty name", "", false, nullptr},
        {"null name", nullptr, false, nullptr},
        {"name refused by the store", "us/er", false, nullptr},
        {"HOME unset", "user", true, nullptr},
        {"file that is not a database", "user", false, "not a database, keep me\n"},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempHome home;
        std::string db = home.path(".cetables/user.db");
        if (c.database_bytes != nullptr) testutil::write_file(db, c.database_bytes);
        std::string saved = std::getenv("HOME");
        if (c.unset_home) unsetenv("HOME");
        Tx tx;
        int result = open_ce_database(c.db_name, &tx.files, &tx.types);
        setenv("HOME", saved.c_str(), 1);
        EXPECT_EQ(0, result);
        EXPECT_TRUE(nothing_left_open());
        if (c.database_bytes != nullptr) {
            EXPECT_EQ(c.database_bytes, testutil::read_file(db)) << "never overwritten";
        } else {
            EXPECT_FALSE(testutil::exists(db));
        }
        EXPECT_EQ(0, close_ce_database(""));
    }
}

TEST_F(TransactionIntegrationTest, AddAttributeAddsThenReplacesInPlace) {
    Tx tx;
    ASSERT_EQ(1, open_user(&tx));
    CE_ENTRY entry = nullptr;
    ASSERT_EQ(CE_OK, ce_alloc_entry(tx.types, &entry));
    auto set = [&](const char* name, const std::string& value) {
        return add_attribute(tx.types, &entry, name, "str", value.c_str(),
                             static_cast<int>(value.size()));
    };
    EXPECT_EQ(0, set("TYPE_NAME", "Clock-prog"));
    EXPECT_EQ(0, set("TYPE_OPEN", "old"));
    EXPECT_EQ(0, set("TYPE_FGCOLOR", "1 2 3"));
    EXPECT_EQ(0, set("TYPE_OPEN", "zarn -s $FILE"));
    ASSERT_EQ(CE_OK, ce_add_entry(tx.types, entry));
    ASSERT_EQ(1, close_ce_database("user"));
    EXPECT_EQ(
        "Files\nTypes\n  #1\n    TYPE_NAME str Clock-prog\n"
        "    TYPE_OPEN str zarn -s $FILE\n    TYPE_FGCOLOR str 1 2 3\n",
        store_dump::dump(home_.home()));

    // A found entry is live: replacing an attribute needs no ce_add_entry.
    ASSERT_EQ(1, open_user(&tx));
    entry = ce_get_entry(tx.types, 1, "Clock-prog");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(0, set("TYPE_FGCOLOR", ""));
    ASSERT_EQ(1, close_ce_database("user"));
    EXPECT_EQ(
        "Files\nTypes\n  #1\n    TYPE_NAME str Clock-prog\n"
        "    TYPE_OPEN str zarn -s $FILE\n    TYPE_FGCOLOR str \n",
        store_dump::dump(home_.home()));
}

TEST_F(TransactionIntegrationTest, EndWithoutCommitDropsTheRecord) {
    Tx tx;
    ASSERT_EQ(1, open_user(&tx));
    ASSERT_EQ(1, close_ce_database("user"));
    ASSERT_EQ(1, open_user(&tx));
    CE_ENTRY entry = nullptr;
    ASSERT_EQ(CE_OK, ce_alloc_entry(tx.types, &entry));
    EXPECT_EQ(0, add_attribute(tx.types, &entry, "TYPE_NAME", "type-id", "X", 1));
    ASSERT_EQ(CE_OK, ce_add_entry(tx.types, entry));
    ce_end();  // a failed step leaves through ce_end alone
    EXPECT_EQ("Files\nTypes\n", store_dump::dump(home_.home()));
    EXPECT_TRUE(nothing_left_open());
}

}  // namespace
