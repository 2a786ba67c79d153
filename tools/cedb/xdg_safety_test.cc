// Tests of what `cedb xdg-sync` refuses to publish, read or leave behind:
// foreign commands, special files, over-long names and old temporaries.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"
#include "xdg_test_support.h"

namespace {

class XdgSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No system MIME database: every pattern gets a MIME type of ours.
        data_dirs_.emplace("XDG_DATA_DIRS", home_.path("sys"));
    }
    xdg_test::Run sync(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "xdg-sync");
        return xdg_test::cedb(home_.path("zarn"), args);
    }
    std::string apps(const std::string& name = "") {
        return home_.path(".local/share/applications") + (name.empty() ? "" : "/" + name);
    }
    std::string mimeapps() { return home_.path(".config/mimeapps.list"); }

    testutil::TempHome home_;
    std::optional<testutil::ScopedEnv> data_dirs_;
};

// Failed before: any command starting with "zarn -s" was published, and the
// entry ran it through a shell.
TEST_F(XdgSafetyTest, PublishesOnlyCommandsThatRunTheLauncherAlone) {
    xdg_test::Database db;
    db.files = {{{"FNS_FILENAME", "*.ok"}, {"FNS_TYPE", "ok-file"}},
                {{"FNS_FILENAME", "*.evl"}, {"FNS_TYPE", "evil-file"}}};
    db.types = {{{"TYPE_NAME", "ok-file"}, {"TYPE_OPEN", "zarn -s x.exe $FILE"}},
                {{"TYPE_NAME", "evil-file"}, {"TYPE_OPEN", "zarn -s x.exe; touch PWN2 #"}},
                {{"TYPE_NAME", "Native-prog"}, {"TYPE_OPEN", "xclock"}}};
    xdg_test::write_database(db);
    xdg_test::Run r = sync();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "cedb: xdg-sync: type 'evil-file' passed over: its open command 'zarn -s x.exe; "
              "touch PWN2 #' cannot be run safely: it holds ';' outside quotes\n");
    EXPECT_TRUE(testutil::exists(apps("zarn-ok-file.desktop")));
    EXPECT_FALSE(testutil::exists(apps("zarn-evil-file.desktop")));
    EXPECT_EQ(testutil::read_file(mimeapps()).find("evil"), std::string::npos);
}

}  // namespace
