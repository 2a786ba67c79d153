// Tests of the fault-injecting variant `ce_faulty`: ZARN_CE_FAIL="op:N[:code]".
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ce/ce.h"
#include "ce_fault.h"
#include "libce_test_util.h"
#include "testutil.h"

namespace {

using libce_test::add_entry;
using libce_test::dump;
using libce_test::open_user;
using libce_test::Tx;

class CeFaultyTest : public ::testing::Test {
protected:
    void plan(const char* value) {
        if (value == nullptr) {
            unsetenv("ZARN_CE_FAIL");
        } else {
            setenv("ZARN_CE_FAIL", value, 1);
        }
        ce_fault::reset();
    }
    void TearDown() override {
        ce_end();
        plan(nullptr);
    }
    testutil::TempHome home_;
};

// Adds entries "e1".."e3" in one transaction; returns the three results.
std::string three_adds(const Tx& tx) {
    std::string results;
    for (int i = 1; i <= 3; ++i) {
        CE_ENTRY e = nullptr;
        std::string name = "e" + std::to_string(i);
        ce_alloc_entry(tx.files, &e);
        ce_add_attribute(tx.files, &e, "FNS_FILENAME", "str", name.c_str(), 2);
        results += std::to_string(ce_add_entry(tx.files, e)) + " ";
    }
    return results;
}

TEST_F(CeFaultyTest, NthCallFailsWithTheCodeAndDoesNothing) {
    struct Case {
        const char* plan;
        const char* results;
        const char* stored;
    } cases[] = {
        {nullptr, "0 0 0 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e2][FNS_FILENAME=e3]Types"},
        {"ce_add_entry:2", "0 6 0 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e3]Types"},
        {"ce_add_entry:3:5", "0 0 5 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e2]Types"},
        {"ce_add_entry:4", "0 0 0 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e2][FNS_FILENAME=e3]Types"},
        {"ce_add_attribute:1", "0 0 0 ", "Files[][FNS_FILENAME=e2][FNS_FILENAME=e3]Types"},
        // Malformed plans inject nothing.
        {"ce_add_entry", "0 0 0 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e2][FNS_FILENAME=e3]Types"},
        {"ce_add_entry:0", "0 0 0 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e2][FNS_FILENAME=e3]Types"},
        {"ce_add_entry:x", "0 0 0 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e2][FNS_FILENAME=e3]Types"},
        {"ce_add_entry:1:0", "0 0 0 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e2][FNS_FILENAME=e3]Types"},
        {":1", "0 0 0 ", "Files[FNS_FILENAME=e1][FNS_FILENAME=e2][FNS_FILENAME=e3]Types"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan == nullptr ? "(none)" : c.plan);
        testutil::TempHome home;
        plan(c.plan);
        Tx tx;
        ASSERT_EQ(open_user(&tx), CE_OK);
        EXPECT_EQ(three_adds(tx), c.results);
        ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
        EXPECT_EQ(dump(home.home()), c.stored);
    }
}

TEST_F(CeFaultyTest, SessionOperationsFail) {
    plan("ce_begin:1:5");
    EXPECT_EQ(ce_begin(nullptr), CE_ERR_BUSY);
    EXPECT_EQ(ce_begin(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);

    plan("ce_start_write:1");
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    EXPECT_EQ(ce_start_write("user"), CE_ERR_IO);
    EXPECT_FALSE(testutil::exists(home_.path(".cetables/user.db")));  // did nothing
    ASSERT_EQ(ce_end(), CE_OK);

    // A failed commit leaves the transaction open; the next one commits.
    plan("ce_commit_write:1");
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    EXPECT_EQ(ce_commit_write(nullptr), CE_ERR_IO);
    ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", "x"}}), nullptr);
    EXPECT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(dump(home_.home()), "Files[FNS_FILENAME=x]Types");

    // Operations that return handles give null.
    plan("ce_get_entry:1");
    ASSERT_EQ(open_user(&tx), CE_OK);
    EXPECT_EQ(ce_get_entry(tx.files, 1, "x"), nullptr);
    EXPECT_NE(ce_get_entry(tx.files, 1, "x"), nullptr);
    ASSERT_EQ(ce_end(), CE_OK);

    // A failed ce_end leaves the session open.
    plan("ce_end:1");
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    EXPECT_EQ(ce_end(), CE_ERR_IO);
    EXPECT_EQ(ce_begin(nullptr), CE_ERR_STATE);
    EXPECT_EQ(ce_end(), CE_OK);
}

}  // namespace
