// Test-only helpers of the run's unit tests: lists of records naming real
// files, and a fixture that resets the globals the run shares with its
// signal handler.
#pragma once

#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/command_file.h"
#include "run/lock.h"
#include "testutil.h"
#include "zarnce.h"

namespace run_test {

/// Builds an owned list whose records name the given temporary files
/// (fields 3 to 6), creating every named file that is not empty.
inline OwnedList<AddItemRecord> make_list(const std::vector<std::vector<std::string>>& records) {
    OwnedList<AddItemRecord> list;
    AddItemRecord* tail = nullptr;
    for (const auto& paths : records) {
        std::string fields[4];
        for (size_t i = 0; i < paths.size() && i < 4; ++i) {
            fields[i] = paths[i];
            if (!paths[i].empty()) testutil::write_file(paths[i], "x");
        }
        auto* r = make_add_item_record({"", "", fields[0], fields[1], fields[2], fields[3]});
        if (tail == nullptr) {
            list.reset(r);
        } else {
            tail->next = r;
        }
        tail = r;
    }
    return list;
}

/// Copies `path` into command_file_name; fails the test when it does not fit.
inline void set_command_file_name(const std::string& path) {
    ASSERT_LT(path.size(), sizeof command_file_name);
    std::memcpy(command_file_name, path.c_str(), path.size() + 1);
}

/// Resets command_file_name, command_list, ce_lock_file (closing a held
/// descriptor) and the lock seam before and after each test, and gives each
/// test a TempHome of its own.
class RunGlobalsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        command_file_name[0] = '\0';
        command_list = nullptr;
        if (ce_lock_file != -1) close(ce_lock_file);
        ce_lock_file = -1;
        set_lock_seam(nullptr, nullptr);
    }
    std::string p(const char* name) const { return home_.path(name); }

    testutil::TempHome home_;
};

}  // namespace run_test
