// The update pass against the stand-in with injected faults: a record that
// fails in its middle leaves nothing of itself in the database.
#include "ce/update.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/ce.h"
#include "ce/update_test_support.h"
#include "ce_fault.h"
#include "store_dump.h"
#include "testutil.h"

namespace {

struct FaultCase {
    const char* op;      // the operation whose call fails
    int nth;             // which of its calls (1-based) fails
    bool commit_failed;  // the transaction was left open
    bool third_item;     // a third item before the extension
    std::vector<const char*> present, absent;
};

TEST(UpdateFaultTest, FailedRecordLeavesNothingOfItself) {
    const std::vector<FaultCase> cases = {
        {"ce_add_entry",
         3,
         false,
         true,
         {"Clock-prog", "clock.exe"},
         {"Tally-prog", "tally.exe", "*.doc"}},
        {"ce_add_entry", 4, false, true, {"Clock-prog"}, {"Tally-prog", "tally.exe", "*.doc"}},
        {"ce_add_attribute", 9, false, true, {"Clock-prog"}, {"Tally-prog", "tally.exe"}},
        {"ce_alloc_entry", 4, false, true, {"Clock-prog"}, {"Tally-prog", "tally.exe"}},
        {"ce_commit_write", 3, true, true, {"Clock-prog"}, {"Tally-prog", "tally.exe", "*.doc"}},
        {"ce_add_entry",
         6,
         false,
         false,
         {"Clock-prog", "Tally-prog", "tally.exe"},
         {"*.doc", "doc-file"}},
        {"ce_start_write", 4, false, false, {"Clock-prog", "Tally-prog"}, {"*.doc", "doc-file"}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.op) + ":" + std::to_string(c.nth));
        testutil::TempHome home;
        testutil::write_file(home.path("tmp/i.xpm"), update_test::xpm_image());
        std::vector<update_test::Item> list = {
            {"C:\\WINDOWS\\CLOCK.EXE", "Clock", home.path("tmp/i.xpm"), home.path("tmp/i.xpm")},
            {"C:\\APPS\\TALLY.EXE", "Tally", home.path("tmp/i.xpm"), home.path("tmp/i.xpm")}};
        if (c.third_item) list.push_back({"C:\\APPS\\EDIT.EXE", "Edit", "", ""});
        auto items = update_test::item_list(list);
        auto extensions = update_test::extension_list({{"doc", "C:\\APPS\\TALLY.EXE"}});
        ce_fault::reset();
        ce_fault::fail_call(c.op, c.nth, CE_ERR_IO);
        int result = update_classing_engine(items.get(), extensions.get());
        ce_fault::reset();
        if (c.commit_failed) {
            // The tool's process would end here; end the open session.
            ce_abort_write(nullptr);
            ce_end();
        }
        EXPECT_EQ(0, result);
        std::string text = store_dump::dump(home.home());
        for (const char* part : c.present) {
            EXPECT_NE(std::string::npos, text.find(part)) << part << "\n" << text;
        }
        for (const char* part : c.absent) {
            EXPECT_EQ(std::string::npos, text.find(part)) << part << "\n" << text;
        }
        EXPECT_EQ(std::string::npos, text.find("Edit-prog")) << "never handled";
    }
}

}  // namespace
