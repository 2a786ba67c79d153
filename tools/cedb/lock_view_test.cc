#include "lock_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    pauses = 0;
    UniqueFd fd = lock_view::take(lock_, 5, count_pause);
    ASSERT_TRUE(fd);
    EXPECT_EQ(pauses, 0);
    struct stat st;
    ASSERT_EQ(stat(lock_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Held: every try fails, with a pause between tries and none after the last.
    UniqueFd second = lock_view::take(lock_, 5, count_pause);
    EXPECT_FALSE(second);
    EXPECT_EQ(pauses, 4);
    EXPECT_TRUE(testutil::exists(lock_));

    EXPECT_TRUE(lock_view::release(lock_, std::move(fd)));
    EXPECT_FALSE(testutil::exists(lock_));

    // A symlink in its place is never followed.
    ASSERT_EQ(symlink(home_.path("target").c_str(), lock_.c_str()), 0);
    EXPECT_FALSE(lock_view::take(lock_, 1, count_pause));
    EXPECT_FALSE(testutil::exists(home_.path("target")));
}

}  // namespace
