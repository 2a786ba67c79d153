// The update pass's diagnostics: one line per decision with ZARNCE_DEBUG=1,
// silence without it. The setting is read once per process, so each case
// runs in a fresh run of this binary (a death test in the "threadsafe"
// style), whose standard error is compared whole.
#include <string>

#include <gtest/gtest.h>

#include "ce/ce_fake.h"
#include "ce/update.h"
#include "ce/update_test_support.h"
#include "testutil.h"

namespace {

using update_test::extension_list;
using update_test::item_list;

// Runs each case twice, with ZARNCE_DEBUG set to "1" and with it unset. A case states its lines
// once and expected() turns them into those lines or an empty text, so the silent run meets the
// same decisions and faults.
class UpdateDebugTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The threadsafe style starts the binary anew for the child, which runs the case again
        // from SetUp down to its EXPECT_EXIT. Environment, lists and armed faults are thus in
        // place in the child before the pass first reads the setting there.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ce_fake::reset();
    }
    // "1" for the lines, unset for silence.
    std::optional<std::string> debug_value() const {
        return GetParam() ? std::optional<std::string>("1") : std::nullopt;
    }
    // Standard error exactly `lines` when diagnostics are on, else empty.
    ::testing::Matcher<const std::string&> expected(const std::string& lines) const {
        // EXPECT_EXIT takes a plain string as a regular expression to be found somewhere in the
        // output. The explicit Matcher compares for equality, so one extra line fails the case,
        // and characters such as "(", "$" and "*" stand for themselves.
        return ::testing::Matcher<const std::string&>(GetParam() ? lines : std::string());
    }

    // As a member it outlives the ScopedCwd in a case's body, so the case leaves the directory
    // before the home goes.
    testutil::TempHome home_;
};

// The two lines of an item whose icon and mask images are both `path`,
// missing, with no related type to take them from.
std::string missing_images(const std::string& item, const std::string& path) {
    std::string lines;
    for (const char* image : {"icon", "mask"}) {
        lines += "zarnce: item " + item + ": " + image + " image " + path +
                 " cannot be read (No such file or directory); the item gets none from it\n";
    }
    return lines;
}

// A dropped item (its name carries the line's newline) and a failed store.
TEST_P(UpdateDebugTest, ItemsPassedOverAndFailedCalls) {
    testutil::ScopedEnv debug("ZARNCE_DEBUG", debug_value());
    // The relative path below is looked up in the new home, where no such file exists. An absolute
    // one would carry the home's own name, which differs between the child that prints it and the
    // parent that compares it.
    testutil::ScopedCwd cwd(home_.home());
    const std::string missing = "missing.xpm";  // the same in every process
    // Readme and Odd are settled before their images are looked at, the first as a .TXT document,
    // the second for a program name of 74 characters (70 + 4, limit 63), so no image lines are
    // expected for them.
    auto items = item_list({{"C:\\WINDOWS\\CLOCK.EXE", "Clock", missing, missing},
                            {"EDIT.EXE README.TXT", "Readme", missing, missing},
                            {"C:\\" + std::string(70, 'P') + ".EXE", "Odd)]\n", missing, missing},
                            {"C:\\APPS\\TALLY.EXE", "Tally", missing, missing}});
    // Clock uses calls 1 and 2, for its type and its Files entry, and the next two items store
    // nothing, so call 3 is Tally's Types entry.
    ce_fake::fail_call("ce_add_entry", 3, CE_ERR_IO);
    // The child exits with the pass's own result; here 0 means that the pass did not succeed.
    EXPECT_EXIT(
        testutil::exit_child(update_classing_engine(items.get(), nullptr)),
        ::testing::ExitedWithCode(0),
        expected(missing_images("Clock", missing) +
                 "zarnce: item Clock: a program without an icon of its own gets the "
                 "default icon\n"
                 "zarnce: item Clock: written as type Clock-prog, for the files named "
                 "clock.exe\n"
                 "zarnce: item Readme: a .txt document, and .txt files are always left to the "
                 "desktop: nothing to write\n"
                 "zarnce: item Odd)]\\n passed over: program name over 63 characters\n" +
                 missing_images("Tally", missing) +
                 "zarnce: item Tally: a program without an icon of its own gets the "
                 "default icon\n"
                 "zarnce: ce_add_entry Types failed for item Tally: the database could "
                 "not be read or written: is the disk full, or $HOME/.cetables not "
                 "writable? see cedb check (code 6)\n"
                 "zarnce: item Tally not committed; the pass stops\n"));
}

TEST_P(UpdateDebugTest, ExtensionsPassedOverAndAFailedTransaction) {
    testutil::ScopedEnv debug("ZARNCE_DEBUG", debug_value());
    auto extensions = extension_list(
        {{"TXT", "EDIT"}, {std::string(252, 'e'), "EDIT"}, {"doc", ""}, {"wri", "WRITE"}});
    // TXT and the long name (252 + 5 = 257 characters with "-file") open no transaction. doc opens
    // one although it has no program, and one earlier call belongs to no record, so call 3 is
    // wri's.
    ce_fake::fail_call("ce_start_write", 3, CE_ERR_BUSY);
    EXPECT_EXIT(testutil::exit_child(update_classing_engine(nullptr, extensions.get())),
                ::testing::ExitedWithCode(0),
                expected("zarnce: extension TXT: .txt files are always left to the desktop, "
                         "nothing to write\n"
                         "zarnce: extension " +
                         std::string(252, 'e') +
                         " passed over: type name over 255 characters\n"
                         "zarnce: extension doc: no program, nothing to write\n"
                         "zarnce: ce_start_write(user) failed: another program kept the "
                         "database busy too long; run again later (code 5)\n"
                         "zarnce: no write transaction on \"user\" for extension wri; "
                         "the pass stops\n"));
}

TEST_P(UpdateDebugTest, FailedAttributeWriteAndCommit) {
    testutil::ScopedEnv debug("ZARNCE_DEBUG", debug_value());
    auto extensions = extension_list({{"doc", "EDIT"}});
    // make_binding writes FNS_FILENAME, FNS_TYPE and then TYPE_NAME. The failed write is logged
    // but the record goes on, so the commit fault below is reached in the same record and is what
    // stops the pass.
    ce_fake::fail_call("ce_add_attribute", 3, CE_ERR_IO);  // the type's TYPE_NAME
    ce_fake::fail_call("ce_commit_write", 2, CE_ERR_IO);
    EXPECT_EXIT(testutil::exit_child(update_classing_engine(nullptr, extensions.get())),
                ::testing::ExitedWithCode(0),
                expected("zarnce: add_attribute TYPE_NAME failed for extension doc: the "
                         "database could not be read or written: is the disk full, or "
                         "$HOME/.cetables not writable? see cedb check (code 6)\n"
                         "zarnce: ce_commit_write(null) failed: the database could not be read "
                         "or written: is the disk full, or $HOME/.cetables not writable? see "
                         "cedb check (code 6)\n"
                         "zarnce: commit failed for extension doc; the pass stops\n"));
}

// What each record was written as, and an item that names no image.
TEST_P(UpdateDebugTest, WhatEachRecordWasWrittenAs) {
    testutil::ScopedEnv debug("ZARNCE_DEBUG", debug_value());
    testutil::ScopedCwd cwd(home_.home());
    const std::string missing = "missing.xpm";  // the same in every process
    auto items = item_list({{"C:\\APPS\\WRITE.EXE", "Write", missing, missing},
                            {"C:\\APPS\\WRITE.EXE C:\\DOCS\\A.WRI", "Letter", "", ""}});
    auto extensions = extension_list({{"wri", "C:\\APPS\\WRITE.EXE"}});
    // No record is dropped and no fault is armed, so the result is 1. Items come before
    // extensions, hence wri's line is last. Letter is a document, so unlike Write it gets no line
    // about a default icon.
    EXPECT_EXIT(testutil::exit_child(update_classing_engine(items.get(), extensions.get())),
                ::testing::ExitedWithCode(1),
                expected(missing_images("Write", missing) +
                         "zarnce: item Write: a program without an icon of its own gets the "
                         "default icon\n"
                         "zarnce: item Write: written as type Write-prog, for the files named "
                         "write.exe\n"
                         "zarnce: item Letter: no icon image is named; the item gets none from "
                         "it\n"
                         "zarnce: item Letter: no mask image is named; the item gets none from "
                         "it\n"
                         "zarnce: item Letter: written as type Letter-file, for the files named "
                         "a.wri\n"
                         "zarnce: extension wri: written as type wri-file, for the files named "
                         "*.wri\n"));
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, UpdateDebugTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "On" : "Off";
                         });

}  // namespace
