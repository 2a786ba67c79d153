// What ce/ce.h promises, checked on both of its implementations: this file
// is linked once with the recording fake and once with the SQLite stand-in
// (each test in a temporary HOME). Only the reading of the committed state
// differs between the two builds.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ce/ce.h"
#include "testutil.h"

#if CE_CONTRACT_FAKE
#include "ce/ce_fake.h"
#else
#include "store_dump.h"
#endif

namespace {

// One namespace's entries as "[NAME:type=value,...]" each, in stored order.
using Committed = std::map<std::string, std::string>;

#if CE_CONTRACT_FAKE

// Both builds define this hook. The fake has to be reset here because its state lives in the
// process and would carry over from one test to the next.
void fresh_engine() { ce_fake::reset(); }

// Reads ce_fake::committed(): "Files" lines and "Files e2 NAME type value".
Committed committed(const std::string&) {
    // A namespace may have several entries and an entry spans several lines, so attributes are
    // first gathered per entry and joined per namespace at the end.
    Committed out;
    // The map below sorts by key, so this list keeps the order in which entries first appear; the
    // expected texts depend on it.
    std::vector<std::pair<std::string, std::string>> order;  // (ns, entry name)
    std::map<std::pair<std::string, std::string>, std::string> attributes;
    for (const std::string& line : ce_fake::committed()) {
        // A line without a space is a namespace on its own. Indexing the map creates its key with
        // an empty text, so a namespace without entries still shows up in the comparison.
        size_t a = line.find(' ');
        if (a == std::string::npos) {
            out[line];
            continue;
        }
        // In "Files e2 NAME str x y" the four spaces are at 5, 8, 13 and 17: the key is ("Files",
        // "e2") and the text "NAME:str=x y". The value is the rest of the line, so it may contain
        // spaces.
        size_t b = line.find(' ', a + 1), c = line.find(' ', b + 1), d = line.find(' ', c + 1);
        std::pair<std::string, std::string> key{line.substr(0, a), line.substr(a + 1, b - a - 1)};
        if (attributes.count(key) == 0) order.push_back(key);
        std::string& text = attributes[key];
        // An attribute's text has at least ':' and '=' in it, so an empty text means this is the
        // entry's first one and needs no comma.
        if (!text.empty()) text += ",";
        text += line.substr(b + 1, c - b - 1) + ":" + line.substr(c + 1, d - c - 1) + "=" +
                line.substr(d + 1);
    }
    for (const auto& key : order) out[key.first] += "[" + attributes[key] + "]";
    return out;
}

#else

// Nothing to clear here: the store lies under the test's temporary HOME, and each test gets its
// own through home_.
void fresh_engine() {}

// Reads the store dump: "Files", "  #ID", "    NAME type value" lines.
Committed committed(const std::string& home) {
    // Builds the same map as the fake's reader, in one pass with two pieces of state: the current
    // namespace and whether an entry's bracket is still open.
    Committed out;
    std::string text = store_dump::dump(home), ns;
    bool open = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("    ", 0) == 0) {
            // In "    NAME str v" the name starts at 4 and the next spaces are at 8 and 12, which
            // gives "NAME:str=v". Spaces after the second one belong to the value.
            size_t b = line.find(' ', 4), c = line.find(' ', b + 1);
            std::string& entries = out[ns];
            // Directly after the opening bracket no comma is wanted. An entry line must have come
            // before, since it puts that bracket there and back() needs a text that is not empty.
            if (entries.back() != '[') entries += ",";
            entries += line.substr(4, b - 4) + ":" + line.substr(b + 1, c - b - 1) + "=" +
                       line.substr(c + 1);
        } else if (line.rfind("  #", 0) == 0) {
            // The dump has no line that ends an entry, so the bracket is closed when the next
            // entry, the next namespace or the end of the text is reached.
            if (open) out[ns] += "]";
            out[ns] += "[";
            open = true;
        } else {
            // This must happen before ns changes, or the bracket would land in the text of the new
            // namespace.
            if (open) out[ns] += "]";
            open = false;
            ns = line;
            // Creates the key even if no entry follows, so an empty namespace compares as ""
            // rather than as missing.
            out[ns];
        }
    }
    if (open) out[ns] += "]";
    return out;
}

#endif

// Gives each test a temporary HOME, an engine without earlier data and a closed session at its
// end. Tests call open_user and commit_and_end in turn, as often as they need transactions, and
// compare stored() with the expected texts last.
class CeContract : public ::testing::Test {
protected:
    void SetUp() override { fresh_engine(); }
    // A failed ASSERT leaves the test early with its session open. As a process has one session at
    // a time, the next test's ce_begin would then fail with CE_ERR_STATE. After a normal ce_end
    // this second call is harmless.
    void TearDown() override { ce_end(); }

    // Opens a write on "user" with "Files" and "Types" made or found.
    void open_user() {
        ASSERT_EQ(ce_begin(nullptr), CE_OK);
        ASSERT_EQ(ce_start_write("user"), CE_OK);
        // Handles last only until the session ends, so both fields are set anew on every call. The
        // order of the two calls matters only when the namespaces are first created.
        files_ = add_or_get("Files");
        types_ = add_or_get("Types");
        ASSERT_NE(files_, nullptr);
        ASSERT_NE(types_, nullptr);
    }
    // Afterwards files_, types_ and any entry handles are stale; call open_user before using the
    // engine again.
    void commit_and_end() {
        ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
        ASSERT_EQ(ce_end(), CE_OK);
    }
    static CE_NAMESPACE add_or_get(const char* name) {
        CE_NAMESPACE ns = nullptr;
        // CE_ERR_NAMESPACE_EXISTS leaves ns null, and the lookup then finds the handle. After any
        // other failure the lookup decides, and open_user checks the result for null.
        if (ce_add_namespace(name, &ns) != CE_OK) ns = ce_get_namespace_id(name);
        return ns;
    }
    // Reads committed state, not the open write, so tests call it after the session has ended.
    Committed stored() const { return committed(home_.home()); }

    testutil::TempHome home_;
    // Null until open_user runs; tests that open their session by hand leave both unset.
    CE_NAMESPACE files_ = nullptr;
    CE_NAMESPACE types_ = nullptr;
};

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Hands back the engine's code unchanged, so tests can expect a particular failure such as
// CE_ERR_ABANDONED as well as success.
int set(CE_NAMESPACE ns, CE_ENTRY* e, const std::string& name, const std::string& value) {
    return ce_add_attribute(ns, e, name.c_str(), "str", value.c_str(),
                            static_cast<int>(value.size()));
}

// Allocates, fills (type text "str") and stores an entry; null on failure.
CE_ENTRY add(CE_NAMESPACE ns, const Attrs& attrs) {
    CE_ENTRY e = nullptr;
    if (ce_alloc_entry(ns, &e) != CE_OK) return nullptr;
    for (const auto& [name, value] : attrs) {
        if (set(ns, &e, name, value) != CE_OK) return nullptr;
    }
    // Only this call makes the entry part of the namespace. An early return above leaves an entry
    // that was allocated but never stored.
    return ce_add_entry(ns, e) == CE_OK ? e : nullptr;
}

// Attribute `name` of `e` as read through ce.h; "-" when absent or no entry.
std::string value(CE_NAMESPACE ns, CE_ENTRY e, const char* name) {
    // Lets a lookup be passed straight in: one that finds nothing reads as "-". An attribute with
    // an empty value reads as "", so the two cases stay distinct.
    if (e == nullptr) return "-";
    const char* v = ce_get_attribute(ns, e, ce_get_attribute_id(ns, name));
    return v == nullptr ? "-" : v;
}

// ---- Sessions, names and order ----

TEST_F(CeContract, DatabaseNames) {
    // A name with a refused character and an empty name both give CE_ERR_BAD_DATABASE; null is a
    // bad argument instead. "user.db" fails because of its dot.
    struct Case {
        const char* name;
        int expected;
    } cases[] = {
        {"user", CE_OK},
        {"Ab-9_", CE_OK},
        {"", CE_ERR_BAD_DATABASE},
        {"a/b", CE_ERR_BAD_DATABASE},
        {"..", CE_ERR_BAD_DATABASE},
        {"a b", CE_ERR_BAD_DATABASE},
        {"user.db", CE_ERR_BAD_DATABASE},
        {nullptr, CE_ERR_ARGUMENT},
    };
    // Each name gets its own session, because a successful start leaves a write open and a second
    // start would fail with CE_ERR_STATE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
        ASSERT_EQ(ce_begin(nullptr), CE_OK);
        EXPECT_EQ(ce_start_write(c.name), c.expected);
        EXPECT_EQ(ce_end(), CE_OK);
    }
}

// Walks one process through the states no session, session, open write and committed write, and
// tries in each the calls that do not belong there. Refused calls must not disturb the state,
// since the later steps build on it.
TEST_F(CeContract, CallsOutOfOrderFail) {
    CE_NAMESPACE ns = nullptr;
    CE_ENTRY e = nullptr;
    // No session.
    EXPECT_EQ(ce_start_write("user"), CE_ERR_STATE);
    EXPECT_EQ(ce_add_namespace("Files", &ns), CE_ERR_STATE);
    EXPECT_EQ(ce_get_namespace_id("Files"), nullptr);
    EXPECT_EQ(ce_commit_write(nullptr), CE_ERR_STATE);
    // Abandoning without a write succeeds and must leave no mark: the session begun below has to
    // work normally.
    EXPECT_EQ(ce_abort_write(nullptr), CE_OK);
    EXPECT_EQ(ce_end(), CE_OK);
    // A session without a write.
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    // The refused second begin leaves the first session usable, as the ce_start_write further down
    // shows.
    EXPECT_EQ(ce_begin(nullptr), CE_ERR_STATE);
    EXPECT_EQ(ce_add_namespace("Files", &ns), CE_ERR_STATE);
    EXPECT_EQ(ce_get_namespace_id("Files"), nullptr);
    // No call has stored a handle in ns yet, but the missing write is reported before the null
    // argument.
    EXPECT_EQ(ce_alloc_entry(ns, &e), CE_ERR_STATE);
    EXPECT_EQ(ce_commit_write(nullptr), CE_ERR_STATE);
    // A write, then a second start.
    ASSERT_EQ(ce_start_write("user"), CE_OK);
    EXPECT_EQ(ce_start_write("user"), CE_ERR_STATE);
    ASSERT_EQ(ce_add_namespace("Files", &ns), CE_OK);
    ASSERT_EQ(ce_alloc_entry(ns, &e), CE_OK);
    ASSERT_EQ(set(ns, &e, "FNS_FILENAME", "a.exe"), CE_OK);
    ASSERT_EQ(ce_add_entry(ns, e), CE_OK);
    ASSERT_EQ(ce_commit_write(nullptr), CE_OK);
    // After the commit, reads and writes need a new write.
    EXPECT_EQ(ce_get_namespace_id("Files"), nullptr);
    // ns and its entry handle are still valid, as the session goes on; the null comes from the
    // lack of an open write.
    EXPECT_EQ(ce_get_entry(ns, 1, "a.exe"), nullptr);
    EXPECT_EQ(ce_get_exact_entry(ns, "a.exe"), nullptr);
    EXPECT_EQ(ce_alloc_entry(ns, &e), CE_ERR_STATE);
    EXPECT_EQ(ce_commit_write(nullptr), CE_ERR_STATE);
    // A second write transaction in the same session.
    EXPECT_EQ(ce_start_write("user"), CE_OK);
    EXPECT_EQ(ce_commit_write(nullptr), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    // No session is open at this point, so the refusal is due to the non-null argument and not to
    // CE_ERR_STATE.
    EXPECT_EQ(ce_begin(reinterpret_cast<void*>(1)), CE_ERR_ARGUMENT);
    // "Types" is absent because this test adds only "Files". The second, empty write changed
    // nothing.
    EXPECT_EQ(stored(), (Committed{{"Files", "[FNS_FILENAME:str=a.exe]"}}));
}

TEST_F(CeContract, NamespacesAreCreatedOnceAndFound) {
    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    ASSERT_EQ(ce_start_write("user"), CE_OK);
    EXPECT_EQ(ce_get_namespace_id("Files"), nullptr);
    CE_NAMESPACE files = nullptr, again = nullptr;
    ASSERT_EQ(ce_add_namespace("Files", &files), CE_OK);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(ce_add_namespace("Files", &again), CE_ERR_NAMESPACE_EXISTS);
    // again starts as null, so a handle written by the refused call would show here.
    EXPECT_EQ(again, nullptr);  // left alone
    EXPECT_EQ(ce_get_namespace_id("Files"), files);
    EXPECT_EQ(ce_get_namespace_id("Types"), nullptr);
    // An empty namespace name is a bad argument, whereas an empty database name gives
    // CE_ERR_BAD_DATABASE.
    EXPECT_EQ(ce_add_namespace("", &again), CE_ERR_ARGUMENT);
    EXPECT_EQ(ce_add_namespace(nullptr, &again), CE_ERR_ARGUMENT);
    EXPECT_EQ(ce_add_namespace("Types", nullptr), CE_ERR_ARGUMENT);
    commit_and_end();

    ASSERT_EQ(ce_begin(nullptr), CE_OK);
    ASSERT_EQ(ce_start_write("user"), CE_OK);
    EXPECT_EQ(ce_add_namespace("Files", &again), CE_ERR_NAMESPACE_EXISTS);
    EXPECT_NE(ce_get_namespace_id("Files"), nullptr);
    EXPECT_EQ(ce_get_namespace_id("files"), nullptr);  // case counts
    // Ends without a commit. Only refused adds and lookups came before, so the stored state is the
    // same as after the first session.
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(stored(), (Committed{{"Files", ""}}));
}

// ---- Lookups ----

TEST_F(CeContract, FilesLookupExactBeforeGlobNewestFirst) {
    // Stored in this order, in two transactions (the second after "|").
    const std::vector<std::string> stored_names = {
        "*.wri", "letter.wri", "*.wri", "a?c", "|", "[xy].txt", "note.TXT", "x.txt", "back\\slash"};
    // IDs count the stored names from 1 without the "|": "letter.wri" is 2, the second "*.wri" 3,
    // "[xy].txt" 5 and "x.txt" 7. So "x.txt" finds 7 by equality, while "y.txt" finds 5 through
    // the pattern and has no exact match. '*' also matches nothing, as in ".wri", but '?' needs
    // one character, so "ac" misses "a?c".
    struct Case {
        const char* key;
        const char* found;  // ID of the entry ce_get_entry finds, "-" for none
        const char* exact;  // ... and ce_get_exact_entry
    } cases[] = {
        {"letter.wri", "2", "2"},  // an equal value wins over the newer pattern
        {"memo.wri", "3", "-"},    // the newest of two equal patterns
        {"*.wri", "3", "3"},       // a pattern is also an equal value
        {"MEMO.WRI", "-", "-"},    // case counts
        {"abc", "4", "-"},        {"ac", "-", "-"},
        {"y.txt", "5", "-"},  // found across transactions
        {"x.txt", "7", "7"},      {"note.txt", "-", "-"},
        {"note.TXT", "6", "6"},   {"back\\slash", "8", "8"},
        {"backslash", "-", "-"},  // a backslash in a plain value is no escape
        {".wri", "3", "-"},       {"", "-", "-"},
    };
    open_user();
    int id = 0;
    for (const std::string& name : stored_names) {
        if (name == "|") {
            commit_and_end();
            // Starts the second transaction in a new session and renews files_, which the adds
            // after it use.
            open_user();
            continue;
        }
        ASSERT_NE(add(files_, {{"FNS_FILENAME", name}, {"ID", std::to_string(++id)}}), nullptr);
    }
    // The second write is still open here, so lookups must see the committed entries 1 to 4 and
    // the uncommitted 5 to 8 alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(value(files_, ce_get_entry(files_, 1, c.key), "ID"), c.found);
        EXPECT_EQ(value(files_, ce_get_exact_entry(files_, c.key), "ID"), c.exact);
    }
    EXPECT_EQ(ce_get_entry(files_, 2, "x.txt"), nullptr);
    EXPECT_EQ(ce_get_entry(files_, 1, nullptr), nullptr);
    EXPECT_EQ(ce_get_exact_entry(files_, nullptr), nullptr);
    EXPECT_EQ(ce_get_entry(nullptr, 1, "x.txt"), nullptr);
    // The name is stored in "Files" only; a lookup in "Types" must not reach across.
    EXPECT_EQ(ce_get_exact_entry(types_, "x.txt"), nullptr);
}

TEST_F(CeContract, TypesAndOtherNamespacesLookUpByTheirKeyOnly) {
    open_user();
    CE_NAMESPACE other = nullptr;
    ASSERT_EQ(ce_add_namespace("Other", &other), CE_OK);
    // As a glob pattern this would match "Clock-prog", so the miss in the table shows that type
    // names are compared literally.
    ASSERT_NE(add(types_, {{"TYPE_NAME", "*-prog"}, {"ID", "1"}}), nullptr);
    ASSERT_NE(add(other, {{"NAME", "*.x"}, {"ID", "2"}}), nullptr);
    // This entry has no NAME, so the key "plain" must miss it: FNS_FILENAME is a key in "Files"
    // only.
    ASSERT_NE(add(other, {{"FNS_FILENAME", "plain"}, {"ID", "3"}}), nullptr);
    struct Case {
        CE_NAMESPACE ns;
        const char* key;
        const char* found;
    } cases[] = {
        {types_, "*-prog", "1"}, {types_, "Clock-prog", "-"}, {other, "*.x", "2"},
        {other, "a.x", "-"},     {other, "plain", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Both lookups share one expected column, because without patterns they have to agree.
        EXPECT_EQ(value(c.ns, ce_get_entry(c.ns, 1, c.key), "ID"), c.found);
        EXPECT_EQ(value(c.ns, ce_get_exact_entry(c.ns, c.key), "ID"), c.found);
    }
}

// ---- Entries and attributes ----

TEST_F(CeContract, EntriesBelongOnceAddedAndFoundOnesAreLive) {
    open_user();
    CE_ENTRY loose = nullptr;
    ASSERT_EQ(ce_alloc_entry(files_, &loose), CE_OK);
    ASSERT_EQ(set(files_, &loose, "FNS_FILENAME", "loose.exe"), CE_OK);
    // Allocating and filling an entry is not enough for a lookup to find it; ce_add_entry was not
    // called for this one.
    EXPECT_EQ(ce_get_entry(files_, 1, "loose.exe"), nullptr);
    EXPECT_EQ(value(files_, loose, "FNS_FILENAME"), "loose.exe");  // readable before it is stored
    CE_ENTRY e = add(files_, {{"FNS_FILENAME", "live.exe"}, {"FNS_TYPE", "Old"}});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ce_add_entry(files_, e), CE_OK);  // not duplicated
    // The entry was allocated for "Files", and an entry cannot move to another namespace.
    EXPECT_EQ(ce_add_entry(types_, e), CE_ERR_ARGUMENT);
    commit_and_end();

    open_user();
    // The commit before must not have saved the entry that was only allocated.
    EXPECT_EQ(ce_get_entry(files_, 1, "loose.exe"), nullptr);
    CE_ENTRY found = ce_get_entry(files_, 1, "live.exe");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ce_get_entry(files_, 1, "live.exe"), found);  // one handle per entry
    EXPECT_EQ(ce_get_entry(types_, 1, "live.exe"), nullptr);
    // Replaces the type text along with the value, so the final state shows "refto-Types=New"
    // where "str=Old" was stored.
    ASSERT_EQ(ce_modify_attribute(files_, &found, "FNS_TYPE", "refto-Types", "New", 3), CE_OK);
    ASSERT_EQ(set(files_, &found, "EXTRA", "x"), CE_OK);
    // Looks the entry up again within the same write: the change is visible before it is
    // committed.
    EXPECT_EQ(value(files_, ce_get_entry(files_, 1, "live.exe"), "EXTRA"), "x");
    commit_and_end();  // without ce_add_entry

    open_user();
    found = ce_get_entry(files_, 1, "live.exe");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ce_add_entry(files_, found), CE_OK);  // a found entry is not duplicated either
    commit_and_end();
    EXPECT_EQ(
        stored(),
        (Committed{{"Files", "[FNS_FILENAME:str=live.exe,FNS_TYPE:refto-Types=New,EXTRA:str=x]"},
                   {"Types", ""}}));
}

TEST_F(CeContract, AttributesKeepTheirOrderAndPlace) {
    open_user();
    // Runs the same steps on an entry that is already stored and on one stored only at the end.
    // The results differ just in where TYPE_NAME stands, first or last.
    for (bool store_first : {true, false}) {
        SCOPED_TRACE(store_first ? "stored entry" : "allocated entry");
        CE_ENTRY e = nullptr;
        ASSERT_EQ(ce_alloc_entry(types_, &e), CE_OK);
        std::string name = store_first ? "stored" : "allocated";
        if (store_first) {
            ASSERT_EQ(set(types_, &e, "TYPE_NAME", name), CE_OK);
            ASSERT_EQ(ce_add_entry(types_, e), CE_OK);
        }
        // B goes in before A so that an engine sorting attributes by name would fail the final
        // comparison.
        ASSERT_EQ(set(types_, &e, "B", "1"), CE_OK);
        ASSERT_EQ(set(types_, &e, "A", "2"), CE_OK);
        // A null value is accepted with length 0 and stores an empty value, which reads as "" and
        // not as missing.
        ASSERT_EQ(ce_add_attribute(types_, &e, "C", "str", nullptr, 0), CE_OK);
        EXPECT_EQ(ce_add_attribute(types_, &e, "B", "other", "9", 1), CE_ERR_ATTRIBUTE_EXISTS);
        EXPECT_EQ(value(types_, e, "B"), "1");
        // B keeps its place ahead of A although its type text and value change; 7 is the length of
        // "changed".
        ASSERT_EQ(ce_modify_attribute(types_, &e, "B", "color", "changed", 7), CE_OK);
        EXPECT_EQ(value(types_, e, "B"), "changed");
        EXPECT_EQ(value(types_, e, "C"), "");
        EXPECT_EQ(ce_modify_attribute(types_, &e, "D", "str", "x", 1), CE_ERR_NO_SUCH_ATTRIBUTE);
        // The value length counts, not a NUL.
        ASSERT_EQ(ce_add_attribute(types_, &e, "E", "str", "abcdef", 3), CE_OK);
        EXPECT_EQ(value(types_, e, "E"), "abc");
        if (!store_first) {
            ASSERT_EQ(set(types_, &e, "TYPE_NAME", name), CE_OK);
            ASSERT_EQ(ce_add_entry(types_, e), CE_OK);
        }
    }
    commit_and_end();
    EXPECT_EQ(stored(),
              (Committed{{"Files", ""},
                         {"Types",
                          "[TYPE_NAME:str=stored,B:color=changed,A:str=2,C:str=,E:str=abc]"
                          "[B:color=changed,A:str=2,C:str=,E:str=abc,TYPE_NAME:str=allocated]"}}));
}

TEST_F(CeContract, OneTypePerName) {
    open_user();
    // The replacement for A has no TYPE_ICON, so this attribute shows later whether the old ones
    // were dropped or merged.
    ASSERT_NE(add(types_, {{"TYPE_NAME", "A"}, {"TYPE_OPEN", "old"}, {"TYPE_ICON", "i"}}), nullptr);
    ASSERT_NE(add(types_, {{"TYPE_NAME", "B"}}), nullptr);
    ASSERT_NE(add(types_, {{"TYPE_NAME", "C"}}), nullptr);
    commit_and_end();

    open_user();
    CE_ENTRY old_a = ce_get_entry(types_, 1, "A");
    ASSERT_NE(old_a, nullptr);
    // A new entry named A replaces the stored A; both handles show it.
    CE_ENTRY new_a = add(types_, {{"TYPE_OPEN", "new"}, {"TYPE_NAME", "A"}});
    ASSERT_NE(new_a, nullptr);
    EXPECT_EQ(value(types_, old_a, "TYPE_OPEN"), "new");
    EXPECT_EQ(value(types_, old_a, "TYPE_ICON"), "-");
    EXPECT_EQ(value(types_, ce_get_entry(types_, 1, "A"), "TYPE_OPEN"), "new");
    // B renamed to C: B's entry is now the only C, and C's handles show it.
    CE_ENTRY c = ce_get_entry(types_, 1, "C");
    // Both handles are fetched before the rename, since afterwards "B" finds nothing and the old
    // handle of C is what has to be checked.
    CE_ENTRY b = ce_get_entry(types_, 1, "B");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // Marks B's entry, so that what is found under the name C can be told from the original C.
    ASSERT_EQ(set(types_, &b, "WAS", "B"), CE_OK);
    ASSERT_EQ(ce_modify_attribute(types_, &b, "TYPE_NAME", "str", "C", 1), CE_OK);
    EXPECT_EQ(ce_get_entry(types_, 1, "B"), nullptr);
    EXPECT_EQ(value(types_, ce_get_entry(types_, 1, "C"), "WAS"), "B");
    EXPECT_EQ(value(types_, c, "WAS"), "B");
    commit_and_end();
    // A comes first although its replacement was added after B and C: it took the stored type's
    // place. The original C is gone, and the renamed entry keeps TYPE_NAME ahead of WAS.
    EXPECT_EQ(
        stored(),
        (Committed{{"Files", ""},
                   {"Types", "[TYPE_OPEN:str=new,TYPE_NAME:str=A][TYPE_NAME:str=C,WAS:str=B]"}}));
}

// ---- Abandoning and failing ----

TEST_F(CeContract, AbortFailsEverythingButEndAndLeavesNothing) {
    // Commits one entry first, so that the end of the test can tell an abandoned write from a lost
    // database.
    open_user();
    CE_ENTRY kept = add(files_, {{"FNS_FILENAME", "kept.exe"}});
    ASSERT_NE(kept, nullptr);
    commit_and_end();

    open_user();
    CE_ENTRY e = add(files_, {{"FNS_FILENAME", "aborted.exe"}});
    ASSERT_NE(e, nullptr);
    CE_ENTRY found = ce_get_entry(files_, 1, "kept.exe");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(ce_abort_write(nullptr), CE_OK);

    // The calls below use handles that were valid until the abort, so their failures come from the
    // abandoned write and not from bad arguments.
    CE_NAMESPACE ns = nullptr;
    CE_ENTRY fresh = nullptr;
    EXPECT_EQ(ce_add_namespace("Other", &ns), CE_ERR_ABANDONED);
    EXPECT_EQ(ce_get_namespace_id("Files"), nullptr);
    EXPECT_EQ(ce_get_attribute_id(files_, "FNS_FILENAME"), nullptr);
    EXPECT_EQ(ce_get_entry(files_, 1, "kept.exe"), nullptr);
    EXPECT_EQ(ce_get_exact_entry(files_, "kept.exe"), nullptr);
    EXPECT_EQ(value(files_, found, "FNS_FILENAME"), "-");
    EXPECT_EQ(ce_alloc_entry(files_, &fresh), CE_ERR_ABANDONED);
    EXPECT_EQ(set(files_, &found, "X", "1"), CE_ERR_ABANDONED);
    EXPECT_EQ(ce_modify_attribute(files_, &e, "FNS_FILENAME", "str", "1", 1), CE_ERR_ABANDONED);
    EXPECT_EQ(ce_add_entry(files_, e), CE_ERR_ABANDONED);
    EXPECT_EQ(ce_commit_write(nullptr), CE_ERR_ABANDONED);
    // With an ordinary write open this would be CE_ERR_STATE; once abandoned, the session reports
    // that instead.
    EXPECT_EQ(ce_start_write("user"), CE_ERR_ABANDONED);
    // The session stays open after the abort until ce_end, so a new one is refused as out of
    // order.
    EXPECT_EQ(ce_begin(nullptr), CE_ERR_STATE);
    EXPECT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(ce_end(), CE_OK);

    // The next session sees nothing of the abandoned write.
    open_user();
    EXPECT_EQ(ce_get_entry(files_, 1, "aborted.exe"), nullptr);
    EXPECT_NE(ce_get_entry(files_, 1, "kept.exe"), nullptr);
    ASSERT_EQ(ce_end(), CE_OK);
    // "Types" is listed, empty, because the first session committed it. The last session ended
    // without a commit and adds nothing.
    EXPECT_EQ(stored(), (Committed{{"Files", "[FNS_FILENAME:str=kept.exe]"}, {"Types", ""}}));
}

// The dropped write holds three kinds of change: a new entry, a new attribute on a committed entry
// and a new namespace. None of them may show in the stored state.
TEST_F(CeContract, EndWithoutCommitDropsTheWrite) {
    open_user();
    ASSERT_NE(add(files_, {{"FNS_FILENAME", "kept.exe"}}), nullptr);
    commit_and_end();
    open_user();
    ASSERT_NE(add(files_, {{"FNS_FILENAME", "lost.exe"}}), nullptr);
    CE_ENTRY kept = ce_get_entry(files_, 1, "kept.exe");
    ASSERT_EQ(set(files_, &kept, "LOST", "1"), CE_OK);
    CE_NAMESPACE extra = nullptr;
    ASSERT_EQ(ce_add_namespace("Extra", &extra), CE_OK);
    ASSERT_EQ(ce_end(), CE_OK);
    EXPECT_EQ(stored(), (Committed{{"Files", "[FNS_FILENAME:str=kept.exe]"}, {"Types", ""}}));
}

TEST_F(CeContract, RefusedCallsChangeNothing) {
    open_user();
    CE_ENTRY e = add(files_, {{"FNS_FILENAME", "a.exe"}, {"FNS_TYPE", "T"}});
    ASSERT_NE(e, nullptr);
    // Gives "Types" an entry of its own, so the final comparison covers both namespaces when the
    // refused calls are done.
    CE_ENTRY t = add(types_, {{"TYPE_NAME", "T"}});
    ASSERT_NE(t, nullptr);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; the
        // namespaces and the entry reach them as arguments.
        int (*call)(CE_NAMESPACE files, CE_NAMESPACE types, CE_ENTRY* e);
        int expected;
    } cases[] = {
        {"add present",
         [](CE_NAMESPACE f, CE_NAMESPACE, CE_ENTRY* x) {
             return ce_add_attribute(f, x, "FNS_TYPE", "other", "U", 1);
         },
         CE_ERR_ATTRIBUTE_EXISTS},
        {"modify absent",
         [](CE_NAMESPACE f, CE_NAMESPACE, CE_ENTRY* x) {
             return ce_modify_attribute(f, x, "NONE", "str", "U", 1);
         },
         CE_ERR_NO_SUCH_ATTRIBUTE},
        {"null value",
         [](CE_NAMESPACE f, CE_NAMESPACE, CE_ENTRY* x) {
             // It is the length that makes this wrong: a null value with length 0 is accepted.
             return ce_add_attribute(f, x, "X", "str", nullptr, 3);
         },
         CE_ERR_ARGUMENT},
        {"negative length",
         [](CE_NAMESPACE f, CE_NAMESPACE, CE_ENTRY* x) {
             return ce_add_attribute(f, x, "X", "str", "x", -1);
         },
         CE_ERR_ARGUMENT},
        {"null name",
         [](CE_NAMESPACE f, CE_NAMESPACE, CE_ENTRY* x) {
             return ce_add_attribute(f, x, nullptr, "str", "x", 1);
         },
         CE_ERR_ARGUMENT},
        {"null type",
         [](CE_NAMESPACE f, CE_NAMESPACE, CE_ENTRY* x) {
             return ce_modify_attribute(f, x, "FNS_TYPE", nullptr, "x", 1);
         },
         CE_ERR_ARGUMENT},
        {"null entry",
         [](CE_NAMESPACE f, CE_NAMESPACE, CE_ENTRY*) {
             return ce_add_attribute(f, nullptr, "X", "str", "x", 1);
         },
         CE_ERR_ARGUMENT},
        {"wrong namespace",
         [](CE_NAMESPACE, CE_NAMESPACE ty, CE_ENTRY* x) {
             return ce_add_attribute(ty, x, "X", "str", "x", 1);
         },
         CE_ERR_ARGUMENT},
        {"store in wrong namespace",
         [](CE_NAMESPACE, CE_NAMESPACE ty, CE_ENTRY* x) { return ce_add_entry(ty, *x); },
         CE_ERR_ARGUMENT},
        {"alloc without handle",
         [](CE_NAMESPACE f, CE_NAMESPACE, CE_ENTRY*) { return ce_alloc_entry(f, nullptr); },
         CE_ERR_ARGUMENT},
    };
    // All cases work on the same entry, so a change made by one refused call would also fail the
    // checks after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(files_, types_, &e), c.expected);
        EXPECT_EQ(value(files_, e, "FNS_TYPE"), "T");
        // Several cases try to add X, with one argument wrong each time; none may leave it behind.
        EXPECT_EQ(value(files_, e, "X"), "-");
    }
    // The refused commit must leave the write open, or the commit on the next line would fail.
    EXPECT_EQ(ce_commit_write(reinterpret_cast<void*>(1)), CE_ERR_ARGUMENT);
    commit_and_end();
    EXPECT_EQ(stored(), (Committed{{"Files", "[FNS_FILENAME:str=a.exe,FNS_TYPE:str=T]"},
                                   {"Types", "[TYPE_NAME:str=T]"}}));
}

}  // namespace
