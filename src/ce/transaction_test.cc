// The write transaction's call sequences, asserted on the recording fake.
#include "ce/transaction.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/ce_fake.h"
#include "testutil.h"

namespace {

using Calls = std::vector<std::string>;

std::string show(const Calls& calls) {
    std::string text;
    for (const std::string& c : calls) text += "  " + c + "\n";
    return text;
}

struct Failure {
    std::string op;
    int nth;
    int result;
};

enum class Out { kUntouched, kSet, kNull };

struct OpenCase {
    const char* name;
    const char* db_name;
    bool namespaces_exist;
    std::vector<Failure> failures;
    int result;
    Calls calls;
    Out files, types;  // what the out-parameters hold afterwards
};

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override { ce_fake::reset(); }
};

TEST_F(TransactionTest, OpenFollowsTheFailureTable) {
    const Calls begin_write = {"ce_begin", "ce_start_write user"};
    auto with = [&](Calls more) {
        Calls all = begin_write;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<OpenCase> cases = {
        {"fresh database creates both",
         "user",
         false,
         {},
         1,
         with({"ce_add_namespace Files", "ce_add_namespace Types"}),
         Out::kSet,
         Out::kSet},
        {"both exist: both found",
         "user",
         true,
         {},
         1,
         with({"ce_add_namespace Files", "ce_get_namespace_id Files", "ce_add_namespace Types",
               "ce_get_namespace_id Types"}),
         Out::kSet,
         Out::kSet},
        {"empty name calls nothing", "", false, {}, 0, {}, Out::kUntouched, Out::kUntouched},
        {"null name calls nothing", nullptr, false, {}, 0, {}, Out::kUntouched, Out::kUntouched},
        {"ce_begin fails: nothing more",
         "user",
         false,
         {{"ce_begin", 1, CE_ERR_NO_HOME}},
         0,
         {"ce_begin"},
         Out::kUntouched,
         Out::kUntouched},
        {"ce_start_write fails: ce_end only",
         "user",
         false,
         {{"ce_start_write", 1, CE_ERR_BUSY}},
         0,
         with({"ce_end"}),
         Out::kUntouched,
         Out::kUntouched},
        {"Files neither created nor found",
         "user",
         false,
         {{"ce_add_namespace", 1, CE_ERR_IO}, {"ce_get_namespace_id", 1, 1}},
         0,
         with({"ce_add_namespace Files", "ce_get_namespace_id Files", "ce_abort_write", "ce_end"}),
         Out::kNull,
         Out::kUntouched},
        {"Types neither created nor found",
         "user",
         false,
         {{"ce_add_namespace", 2, CE_ERR_IO}, {"ce_get_namespace_id", 1, 1}},
         0,
         with({"ce_add_namespace Files", "ce_add_namespace Types", "ce_get_namespace_id Types",
               "ce_abort_write", "ce_end"}),
         Out::kSet,
         Out::kNull},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ce_fake::reset();
        if (c.namespaces_exist) {
            ce_fake::add_existing_namespace("Files");
            ce_fake::add_existing_namespace("Types");
        }
        for (const Failure& f : c.failures) ce_fake::fail_call(f.op, f.nth, f.result);
        // Sentinels show whether the out-parameters were written.
        static char marker;
        auto* sentinel = reinterpret_cast<CE_NAMESPACE>(&marker);
        CE_NAMESPACE files = sentinel, types = sentinel;
        EXPECT_EQ(c.result, open_ce_database(c.db_name, &files, &types));
        EXPECT_EQ(c.calls, ce_fake::calls()) << show(ce_fake::calls());
        EXPECT_EQ(c.result == 1, ce_fake::session_open()) << "nothing may be left open";
        auto holds = [&](CE_NAMESPACE ns) {
            if (ns == sentinel) return Out::kUntouched;
            return ns == nullptr ? Out::kNull : Out::kSet;
        };
        EXPECT_EQ(c.files, holds(files));
        EXPECT_EQ(c.types, holds(types));
        // Whatever failed, nothing was committed.
        if (c.result == 0 && !c.namespaces_exist) {
            EXPECT_TRUE(ce_fake::committed().empty());
        }
    }
}

TEST_F(TransactionTest, NamespacesExistOnlyOnceCommitted) {
    CE_NAMESPACE files = nullptr, types = nullptr;
    ASSERT_EQ(1, open_ce_database("user", &files, &types));
    EXPECT_TRUE(ce_fake::committed().empty());
    ASSERT_EQ(1, close_ce_database("user"));
    EXPECT_EQ((Calls{"ce_begin", "ce_start_write user", "ce_add_namespace Files",
                     "ce_add_namespace Types", "ce_commit_write", "ce_end"}),
              ce_fake::calls());
    EXPECT_EQ((Calls{"Files", "Types"}), ce_fake::committed());
}

struct CloseCase {
    const char* name;
    const char* db_name;
    std::vector<Failure> failures;
    int result;
    Calls calls;
    bool committed;
};

TEST_F(TransactionTest, CloseFollowsTheFailureTable) {
    const std::vector<CloseCase> cases = {
        {"commit and end", "user", {}, 1, {"ce_commit_write", "ce_end"}, true},
        {"empty name calls nothing", "", {}, 0, {}, false},
        {"null name calls nothing", nullptr, {}, 0, {}, false},
        {"failed commit: nothing more, stays open",
         "user",
         {{"ce_commit_write", 1, CE_ERR_IO}},
         0,
         {"ce_commit_write"},
         false},
        {"failed end after commit: committed all the same",
         "user",
         {{"ce_end", 1, CE_ERR_IO}},
         0,
         {"ce_commit_write", "ce_end"},
         true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ce_fake::reset();
        CE_NAMESPACE files = nullptr, types = nullptr;
        ASSERT_EQ(1, open_ce_database("user", &files, &types));
        size_t before = ce_fake::calls().size();
        for (const Failure& f : c.failures) ce_fake::fail_call(f.op, f.nth, f.result);
        EXPECT_EQ(c.result, close_ce_database(c.db_name));
        Calls after(ce_fake::calls().begin() + static_cast<long>(before), ce_fake::calls().end());
        EXPECT_EQ(c.calls, after) << show(after);
        EXPECT_EQ(c.committed, !ce_fake::committed().empty());
    }
}

struct AttributeCase {
    const char* name;
    bool entry_has_it;
    std::vector<Failure> failures;
    int result;
    Calls calls;
    const char* stored_value;
};

TEST_F(TransactionTest, AddAttributeReplacesOnlyOnAlreadyPresent) {
    const std::string add = "ce_add_attribute Types e1 TYPE_OPEN call zarn -s $FILE 13";
    const std::string modify = "ce_modify_attribute Types e1 TYPE_OPEN call zarn -s $FILE 13";
    const std::vector<AttributeCase> cases = {
        {"new attribute: added, no modify", false, {}, 0, {add}, "zarn -s $FILE"},
        {"present: modified with the same arguments", true, {}, 0, {add, modify}, "zarn -s $FILE"},
        {"present, modify fails: its code",
         true,
         {{"ce_modify_attribute", 1, CE_ERR_IO}},
         CE_ERR_IO,
         {add, modify},
         "old"},
        {"other failure: passed on, not retried",
         false,
         {{"ce_add_attribute", 1, CE_ERR_IO}},
         CE_ERR_IO,
         {add},
         nullptr},
        {"present reported by a failing add: 10 means modify",
         false,
         {{"ce_add_attribute", 1, CE_ERR_ATTRIBUTE_EXISTS}},
         CE_ERR_NO_SUCH_ATTRIBUTE,
         {add, modify},
         nullptr},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ce_fake::reset();
        ce_fake::add_existing_namespace("Files");
        if (c.entry_has_it) {
            ce_fake::add_existing_entry("Types", "", {{"TYPE_NAME", "x"}, {"TYPE_OPEN", "old"}});
        } else {
            ce_fake::add_existing_entry("Types", "", {{"TYPE_NAME", "x"}});
        }
        CE_NAMESPACE files = nullptr, types = nullptr;
        ASSERT_EQ(1, open_ce_database("user", &files, &types));
        CE_ENTRY entry = ce_get_entry(types, 1, "x");
        ASSERT_NE(entry, nullptr);
        CE_ENTRY* address = &entry;
        for (const Failure& f : c.failures) ce_fake::fail_call(f.op, f.nth, f.result);
        size_t before = ce_fake::calls().size();
        const std::string value = "zarn -s $FILE";
        EXPECT_EQ(c.result, add_attribute(types, address, "TYPE_OPEN", "call", value.c_str(),
                                          static_cast<int>(value.size())));
        EXPECT_EQ(address, &entry) << "the entry reference is handed on unchanged";
        Calls after(ce_fake::calls().begin() + static_cast<long>(before), ce_fake::calls().end());
        EXPECT_EQ(c.calls, after) << show(after);
        ASSERT_EQ(1, close_ce_database("user"));
        std::string stored = "(none)";
        for (const std::string& line : ce_fake::committed()) {
            size_t at = line.find(" TYPE_OPEN ");
            if (at != std::string::npos) stored = line.substr(line.find(' ', at + 11) + 1);
        }
        EXPECT_EQ(c.stored_value == nullptr ? "(none)" : c.stored_value, stored);
    }
}

// A failure in words, with what to do, and its code. A store that fails to
// read or write is told apart by the state of HOME.
TEST(ExplainCeFailureTest, WordsForEachCode) {
    testutil::TempHome home;
    testutil::write_file(home.path("a-file"), "");
    const std::string fallback =
        "the database could not be read or written: is the disk full, or $HOME/.cetables not "
        "writable? see cedb check (code 6)";
    const struct {
        const char* name;
        int code;
        std::optional<std::string> home;  // nullopt: unset
        std::string words;
    } cases[] = {
        {"HOME missing", CE_ERR_IO, home.path("gone"),
         "HOME " + home.path("gone") +
             " does not exist; set HOME to the user's home folder "
             "(code 6)"},
        {"HOME a file", CE_ERR_IO, home.path("a-file"),
         "HOME " + home.path("a-file") + " is not a folder (code 6)"},
        {"HOME fine", CE_ERR_IO, home.home(), fallback},
        {"HOME unset", CE_ERR_IO, std::nullopt, fallback},
        {"not set", CE_ERR_NO_HOME, std::nullopt,
         "HOME is not set; set it to the user's home folder (code 3)"},
        {"damaged", CE_ERR_BAD_DATABASE, home.home(),
         "the database is damaged; see cedb check (code 4)"},
        {"busy", CE_ERR_BUSY, home.home(),
         "another program kept the database busy too long; run again later (code 5)"},
        {"memory", CE_ERR_NO_MEMORY, home.home(), "out of memory (code 9)"},
        {"misuse", CE_ERR_STATE, home.home(),
         "the tool called the database wrongly, a fault of the tool (code 1)"},
        {"unknown", 99, home.home(), "the database call failed (code 99)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::ScopedEnv env("HOME", c.home);
        EXPECT_EQ(explain_ce_failure(c.code), c.words);
    }
}

}  // namespace
