#include "lock_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run/lock.h"
#include "testutil.h"

namespace {

int pauses = 0;
void count_pause(unsigned) { ++pauses; }

class LockViewTest : public ::testing::Test {
protected:
    testutil::TempHome home_;
    std::string lock_ = home_.path("zarn.celock");
};

TEST_F(LockViewTest, FreeStaleAndHeld) {
    EXPECT_EQ(lock_view::inspect(lock_).state, lock_view::State::free);

    testutil::write_file(lock_, "");
    lock_view::Status stale = lock_view::inspect(lock_);
    EXPECT_EQ(stale.state, lock_view::State::stale);
    EXPECT_TRUE(stale.holders.empty());

    // A child keeps the file open, as a run of the tool does.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int fd = open(lock_.c_str(), O_RDONLY);
        char c = 'x';
        if (fd < 0 || write(ready[1], &c, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    lock_view::Status held = lock_view::inspect(lock_);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(held.state, lock_view::State::held);
    ASSERT_EQ(held.holders.size(), 1u);
    EXPECT_EQ(held.holders[0].pid, child);
    EXPECT_EQ(held.holders[0].command, "cedb_tests");  // a fork keeps the name
}

TEST_F(LockViewTest, TakeCreatesExclusivelyAndGivesUpAfterItsTries) {
    set_lock_seam(lock_.c_str(), nullptr);
    pauses = 0;
    ASSERT_TRUE(lock_view::take(5, count_pause));
    EXPECT_EQ(pauses, 0);
    EXPECT_NE(ce_lock_file, -1);
    EXPECT_TRUE(testutil::exists(lock_));

    // Held: every try fails, with a pause between tries and none after the last.
    const int held = ce_lock_file;
    ce_lock_file = -1;
    EXPECT_FALSE(lock_view::take(5, count_pause));
    EXPECT_EQ(pauses, 4);
    EXPECT_TRUE(testutil::exists(lock_));
    ce_lock_file = held;

    EXPECT_TRUE(lock_view::release());
    EXPECT_FALSE(testutil::exists(lock_));
    EXPECT_EQ(ce_lock_file, -1);

    // A symlink in its place is never followed.
    ASSERT_EQ(symlink(home_.path("target").c_str(), lock_.c_str()), 0);
    EXPECT_FALSE(lock_view::take(1, count_pause));
    EXPECT_FALSE(testutil::exists(home_.path("target")));
    set_lock_seam(nullptr, nullptr);
}

// cedb and zarnce take one lock: the same path, created with the same mode,
// and each one's lock keeps the other out.
TEST_F(LockViewTest, CedbAndTheToolTakeTheSameLock) {
    EXPECT_STREQ(lock_path(), kLockPath);
    set_lock_seam(lock_.c_str(), [](unsigned) -> unsigned { return 0; });
    const mode_t mask = umask(022);
    ASSERT_TRUE(lock_view::take(1, count_pause));
    struct stat by_cedb;
    ASSERT_EQ(stat(lock_.c_str(), &by_cedb), 0);
    const int cedb_lock = ce_lock_file;
    ce_lock_file = -1;
    EXPECT_EQ(exclusive_lock(), 0);  // the tool waits for cedb's lock
    ce_lock_file = cedb_lock;
    ASSERT_TRUE(lock_view::release());

    ASSERT_EQ(exclusive_lock(), 1);
    struct stat by_tool;
    ASSERT_EQ(stat(lock_.c_str(), &by_tool), 0);
    const int tool_lock = ce_lock_file;
    ce_lock_file = -1;
    EXPECT_FALSE(lock_view::take(1, count_pause));  // and cedb for the tool's
    ce_lock_file = tool_lock;
    EXPECT_EQ(exclusive_unlock(), 1);
    umask(mask);
    set_lock_seam(nullptr, nullptr);

    EXPECT_EQ(by_cedb.st_mode & 07777, by_tool.st_mode & 07777);
    EXPECT_EQ(by_cedb.st_mode & 07777, kLockMode & ~mode_t{022});
}

// Breaking a stale lock removes only the file that was examined: a lock
// file made since then belongs to a new run.
TEST_F(LockViewTest, BreakingRemovesOnlyTheFileExamined) {
    set_lock_seam(lock_.c_str(), nullptr);
    testutil::write_file(lock_, "");
    struct stat examined;
    ASSERT_EQ(stat(lock_.c_str(), &examined), 0);
    const std::string other = home_.path("other");
    testutil::write_file(other, "");
    ASSERT_EQ(rename(other.c_str(), lock_.c_str()), 0);  // a new run's lock
    EXPECT_EQ(break_stale_lock(examined.st_dev, examined.st_ino), 0);
    EXPECT_TRUE(testutil::exists(lock_));

    ASSERT_EQ(stat(lock_.c_str(), &examined), 0);
    EXPECT_EQ(break_stale_lock(examined.st_dev, examined.st_ino), 1);
    EXPECT_FALSE(testutil::exists(lock_));
    EXPECT_EQ(break_stale_lock(examined.st_dev, examined.st_ino), 0);
    EXPECT_EQ(ce_lock_file, -1);
    set_lock_seam(nullptr, nullptr);
}

}  // namespace
