#include "default_app.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

// A user's folders and one system folder; `a`, `b` and `zarn-x` installed
// there, `gone` not.
class DefaultAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        f_ = {home_.path("config"),
              {home_.path("etc")},
              home_.path("data"),
              {home_.path("sys")},
              {"lxde"}};
        for (const char* id : {"a.desktop", "b.desktop", "zarn-x.desktop"})
            testutil::write_file(home_.path("sys/applications/") + id, "[Desktop Entry]\n");
    }
    std::string before(const std::string& mime = "text/plain") {
        default_app::Before b = default_app::before_sync(
            f_, mime,
            [](const std::string&, std::string_view id) { return id.starts_with("zarn-"); });
        return b.opened ? "opened, keep '" + b.keep + "'" : "not opened";
    }
    testutil::TempHome home_;
    default_app::Folders f_;
};

TEST_F(DefaultAppTest, ReadsTheListsAndCachesInTheDesktopsOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // path under HOME, text
        std::string want;
    };
    const std::string cache = "sys/applications/mimeinfo.cache";
    const Case cases[] = {
        {"nothing", {}, "not opened"},
        {"the cache",
         {{cache, "[MIME Cache]\ntext/plain=a.desktop;b.desktop;\n"}},
         "opened, keep 'a.desktop'"},
        {"our own entries are left out",
         {{cache, "[MIME Cache]\ntext/plain=zarn-x.desktop;b.desktop;\n"}},
         "opened, keep 'b.desktop'"},
        {"an application not installed is passed over",
         {{"config/mimeapps.list", "[Added Associations]\ntext/plain=gone.desktop;b.desktop;\n"}},
         "opened, keep 'b.desktop'"},
        {"an added association before the cache",
         {{cache, "[MIME Cache]\ntext/plain=a.desktop;\n"},
          {"config/mimeapps.list", "[Added Associations]\ntext/plain=b.desktop;\n"}},
         "opened, keep 'b.desktop'"},
        {"a removed association hides the cache's",
         {{cache, "[MIME Cache]\ntext/plain=a.desktop;b.desktop;\n"},
          {"etc/mimeapps.list", "[Removed Associations]\ntext/plain=a.desktop;\n"}},
         "opened, keep 'b.desktop'"},
        {"a default anywhere wins: nothing to keep",
         {{cache, "[MIME Cache]\ntext/plain=a.desktop;\n"},
          {"sys/applications/lxde-mimeapps.list",
           "[Default Applications]\ntext/plain=b.desktop;\n"}},
         "opened, keep ''"},
        {"a default of an application not installed does not count",
         {{"etc/mimeapps.list", "[Default Applications]\ntext/plain=gone.desktop;\n"}},
         "not opened"},
        {"a parent's application, when none opens the type itself",
         {{cache, "[MIME Cache]\ntext/plain=a.desktop;\n"},
          {"sys/mime/subclasses", "image/png text/plain\n"}},
         "opened, keep 'a.desktop'"},
        {"the desktop's list before the generic one",
         {{"etc/lxde-mimeapps.list", "[Added Associations]\ntext/plain=b.desktop;\n"},
          {"etc/mimeapps.list", "[Added Associations]\ntext/plain=a.desktop;\n"}},
         "opened, keep 'b.desktop'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [path, text] : c.files) testutil::write_file(home_.path(path), text);
        EXPECT_EQ(before(), c.want);
        EXPECT_EQ(before("image/gif"), "not opened");
        for (const auto& [path, text] : c.files) ::unlink(home_.path(path).c_str());
    }
}

TEST(DefaultAppNames, DesktopNamesInLowerCase) {
    EXPECT_EQ(default_app::desktop_names("ubuntu:GNOME::"),
              (std::vector<std::string>{"ubuntu", "gnome"}));
    EXPECT_TRUE(default_app::desktop_names("").empty());
}

}  // namespace
