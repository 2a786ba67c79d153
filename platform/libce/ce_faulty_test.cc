// Tests of the fault-injecting variant `ce_faulty`: failures scripted with
// ce_fault::fail_call, and the same from ZARN_CE_FAIL="op:N[:code]".
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "ce/ce.h"
#include "ce_fault.h"
#include "libce_test_util.h"
#include "store_dump.h"
#include "testutil.h"

namespace {

using libce_test::add_entry;
using libce_test::open_user;
using libce_test::Tx;

class CeFaultyTest : public ::testing::Test {
protected:
    // Call counts run on across sessions until a reset, so each test starts from zero here. The
    // reset also reads ZARN_CE_FAIL again, so a value set for the whole run still scripts its
    // failure.
    void SetUp() override { ce_fault::reset(); }
    // Ends a session that a failed ASSERT left open, which would otherwise make the next ce_begin
    // return CE_ERR_STATE. The result is ignored because a test that ran to its end has already
    // closed its session.
    void TearDown() override {
        ce_end();
        ce_fault::reset();
    }
    testutil::TempHome home_;
};

// Adds entries "e1".."e3" in one transaction; returns the three results.
std::string three_adds(const Tx& tx) {
    // Each result is the decimal code and a space, so "0 6 0 " means that only the second add
    // failed, with CE_ERR_IO.
    std::string results;
    for (int i = 1; i <= 3; ++i) {
        CE_ENTRY e = nullptr;
        std::string name = "e" + std::to_string(i);
        // The results of this call and the next are not looked at: a failure scripted for
        // ce_add_attribute shows only in the stored entry, as a bare "#1" without its name.
        ce_alloc_entry(tx.files, &e);
        ce_add_attribute(tx.files, &e, "FNS_FILENAME", "str", name.c_str(), 2);
        results += std::to_string(ce_add_entry(tx.files, e)) + " ";
    }
    return results;
}

// The Files entries that three_adds leaves, as the store dump shows them.
std::string files(std::initializer_list<const char*> entries) {
    // The "Types" heading follows directly because these tests add entries to Files alone.
    std::string text = "Files\n";
    for (const char* e : entries) text += e;
    return text + "Types\n";
}

const char* const kE1 = "  #1\n    FNS_FILENAME str e1\n";
const char* const kE2 = "  #2\n    FNS_FILENAME str e2\n";
const char* const kE3 = "  #3\n    FNS_FILENAME str e3\n";
// A failed ce_add_entry leaves no row, so the next entry takes its number.
const char* const kE3Second = "  #2\n    FNS_FILENAME str e3\n";

TEST_F(CeFaultyTest, NthCallFailsWithTheCodeAndDoesNothing) {
    // Failing call 2 drops e2, and e3 is stored as #2. Failing call 4 changes nothing, since
    // three_adds makes only three calls.
    struct Case {
        const char* op;  // null: no failure scripted
        int nth;
        int code;
        const char* results;
        std::string stored;
    } cases[] = {
        {nullptr, 0, 0, "0 0 0 ", files({kE1, kE2, kE3})},
        {"ce_add_entry", 2, CE_ERR_IO, "0 6 0 ", files({kE1, kE3Second})},
        {"ce_add_entry", 3, CE_ERR_BUSY, "0 0 5 ", files({kE1, kE2})},
        {"ce_add_entry", 4, CE_ERR_IO, "0 0 0 ", files({kE1, kE2, kE3})},
        {"ce_add_attribute", 1, CE_ERR_IO, "0 0 0 ", files({"  #1\n", kE2, kE3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op == nullptr ? "(none)" : std::string(c.op) + ":" + std::to_string(c.nth));
        // A home for each case keeps the rows of one case out of the dump of the next.
        testutil::TempHome home;
        // Must come before fail_call, since it forgets scripted failures along with the counts of
        // the previous case.
        ce_fault::reset();
        if (c.op != nullptr) ce_fault::fail_call(c.op, c.nth, c.code);
        Tx tx;
        ASSERT_EQ(open_user(&tx), CE_OK);
        EXPECT_EQ(three_adds(tx), c.results);
        ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
        EXPECT_EQ(store_dump::dump(home.home()), c.stored);
    }
}

// End-to-end runs of the real binary script their failure through the
// environment; a malformed value scripts nothing.
TEST_F(CeFaultyTest, EnvironmentScriptsOneFailure) {
    // Without a code the failure is CE_ERR_IO (6), and ":5" picks CE_ERR_BUSY. The last five
    // values are malformed in turn by a missing number, a zero number, a number that is not
    // decimal, a zero code and an empty operation.
    struct Case {
        const char* value;
        const char* results;
        std::string stored;
    } cases[] = {
        {"ce_add_entry:2", "0 6 0 ", files({kE1, kE3Second})},
        {"ce_add_entry:3:5", "0 0 5 ", files({kE1, kE2})},
        {"ce_add_entry", "0 0 0 ", files({kE1, kE2, kE3})},
        {"ce_add_entry:0", "0 0 0 ", files({kE1, kE2, kE3})},
        {"ce_add_entry:x", "0 0 0 ", files({kE1, kE2, kE3})},
        {"ce_add_entry:1:0", "0 0 0 ", files({kE1, kE2, kE3})},
        {":1", "0 0 0 ", files({kE1, kE2, kE3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        testutil::TempHome home;
        testutil::ScopedEnv plan("ZARN_CE_FAIL", c.value);
        // The variable is read during a reset, so it has to be set before this call.
        ce_fault::reset();
        Tx tx;
        ASSERT_EQ(open_user(&tx), CE_OK);
        EXPECT_EQ(three_adds(tx), c.results);
        ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
        EXPECT_EQ(store_dump::dump(home.home()), c.stored);
    }
}

TEST_F(CeFaultyTest, SessionOperationsFail) {
    ce_fault::fail_call("ce_begin", 1, CE_ERR_BUSY);
    EXPECT_EQ(ce_begin(nullptr), CE_ERR_BUSY);
    // The failed call was counted too, so this is call 2, for which nothing is scripted.
    EXPECT_EQ(ce_begin(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);

    ce_fault::reset();
    ce_fault::fail_call("ce_start_write", 1, CE_ERR_IO);
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    EXPECT_EQ(ce_start_write("user"), CE_ERR_IO);
    EXPECT_FALSE(testutil::exists(home_.path(".cetables/user.db")));  // did nothing
    ASSERT_EQ(ce_end(), CE_OK);

    // A failed commit leaves the transaction open; the next one commits.
    ce_fault::reset();
    ce_fault::fail_call("ce_commit_write", 1, CE_ERR_IO);
    Tx tx;
    ASSERT_EQ(open_user(&tx), CE_OK);
    EXPECT_EQ(ce_commit_write(nullptr), CE_ERR_IO);
    // Adding the entry after the failed commit proves that the transaction is still open and
    // usable; the dump below shows that the second commit stored it.
    ASSERT_NE(add_entry(tx.files, {{"FNS_FILENAME", "x"}}), nullptr);
    EXPECT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(store_dump::dump(home_.home()), "Files\n  #1\n    FNS_FILENAME str x\nTypes\n");

    // Operations that return handles give null.
    for (const char* op : {"ce_get_entry", "ce_get_exact_entry"}) {
        SCOPED_TRACE(op);
        ce_fault::reset();
        ce_fault::fail_call(op, 1, CE_ERR_IO);
        ASSERT_EQ(open_user(&tx), CE_OK);
        using Lookup = CE_ENTRY (*)(CE_NAMESPACE, const char*);
        // The two functions take different parameters; lambdas without captures bring both to one
        // pointer type, so the same checks serve both.
        Lookup lookup =
            std::string(op) == "ce_get_entry"
                ? [](CE_NAMESPACE ns, const char* key) { return ce_get_entry(ns, 1, key); }
                : [](CE_NAMESPACE ns, const char* key) { return ce_get_exact_entry(ns, key); };
        // The entry x was committed above, so this null comes from the script and not from a
        // missing entry; the second lookup finds it.
        EXPECT_EQ(lookup(tx.files, "x"), nullptr);
        EXPECT_NE(lookup(tx.files, "x"), nullptr);
        ASSERT_EQ(ce_end(), CE_OK);
    }

    // A failed ce_end leaves the session open.
    ce_fault::reset();
    ce_fault::fail_call("ce_end", 1, CE_ERR_IO);
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    EXPECT_EQ(ce_end(), CE_ERR_IO);
    // CE_ERR_STATE shows that the session survived the failed ce_end.
    EXPECT_EQ(ce_begin(nullptr), CE_ERR_STATE);
    EXPECT_EQ(ce_end(), CE_OK);
}

}  // namespace
