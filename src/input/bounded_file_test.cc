/*
 * Runs bounded_file::read on real files, links, a pipe and a device, and checks both the result
 * code and the string left behind. One test covers what must be read, the other walks a table of
 * what must be refused, each entry with its limit and link policy.
 */
#include "input/bounded_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "handles.h"
#include "testutil.h"

namespace {

using bounded_file::Links;

TEST(BoundedFile, ReadsRegularFilesWithinTheBound) {
    testutil::TempHome home;
    testutil::write_file(home.path("f"), "hello");
    testutil::write_file(home.path("empty"), "");
    ASSERT_EQ(symlink(home.path("f").c_str(), home.path("link").c_str()), 0);
    std::string bytes;
    // The limit equals the length of "hello", so the bound is inclusive; the table in the next
    // test refuses the same text at 4.
    EXPECT_EQ(bounded_file::read(home.path("f"), 5, Links::refuse, &bytes), 0);
    EXPECT_EQ(bytes, "hello");
    EXPECT_EQ(bounded_file::read(home.path("empty"), 5, Links::refuse, &bytes), 0);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(bounded_file::read(home.path("link"), 5, Links::follow, &bytes), 0);
    EXPECT_EQ(bytes, "hello");
}

// Failed before (as publish::read_whole and icon_file::read): a pipe hung
// the reader, a device was read until memory ran out.
TEST(BoundedFile, RefusesWhatIsNotASmallRegularFile) {
    testutil::TempHome home;
    testutil::write_file(home.path("f"), "hello");
    ASSERT_EQ(mkfifo(home.path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink(home.path("pipe").c_str(), home.path("to-pipe").c_str()), 0);
    ASSERT_EQ(symlink(home.path("f").c_str(), home.path("link").c_str()), 0);
    // A writer keeps the pipe open, so a blocking read would wait for ever.
    UniqueFd writer(open(home.path("pipe").c_str(), O_RDWR | O_NONBLOCK));
    ASSERT_TRUE(writer);
    struct Case {
        std::string path;
        std::size_t limit;
        Links links;
        int want;
    };
    // The link to the pipe appears twice: followed, the open succeeds and fstat sees a pipe,
    // giving kNotRegular; refused, the open itself fails with ELOOP.
    const Case cases[] = {
        {home.path("pipe"), 100, Links::follow, bounded_file::kNotRegular},
        {home.path("to-pipe"), 100, Links::follow, bounded_file::kNotRegular},
        {home.path("to-pipe"), 100, Links::refuse, ELOOP},
        {home.path("link"), 100, Links::refuse, ELOOP},
        {"/dev/zero", 100, Links::follow, bounded_file::kNotRegular},
        {home.path(""), 100, Links::follow, bounded_file::kNotRegular},
        {home.path("f"), 4, Links::refuse, bounded_file::kTooLarge},
        {home.path("missing"), 100, Links::follow, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts with old text, so that the check for an empty string proves that a refusal
        // cleared it.
        std::string bytes = "old";
        EXPECT_EQ(bounded_file::read(c.path, c.limit, c.links, &bytes), c.want);
        EXPECT_EQ(bytes, "");
    }
    EXPECT_EQ(bounded_file::describe(bounded_file::kNotRegular, 4), "not a regular file, refused");
    EXPECT_EQ(bounded_file::describe(bounded_file::kTooLarge, 4), "over 4 bytes, refused");
}

}  // namespace
