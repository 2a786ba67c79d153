#include "mime_xml.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testutil.h"

namespace {

TEST(MimeXmlTest, GlobsOfTheSystem) {
    testutil::TempHome home;
    testutil::write_file(
        home.path("a/mime/globs2"),
        "# comment\n50:text/x-low:*.abc\n80:text/x-high:*.ABC\n50:text/x-first:*.def\n"
        "50:text/x-cs:*.GHI:cs\nbad line\n50:not a type:*.jkl\n60:text/x-mid:*.x*\n");
    testutil::write_file(home.path("b/mime/globs2"), "50:text/x-second:*.def\n");
    auto globs = mime_xml::system_globs({home.path("a"), home.path("missing"), home.path("b")});
    EXPECT_EQ(globs,
              (std::map<std::string, std::string>{
                  {"*.abc", "text/x-high"}, {"*.def", "text/x-first"}, {"*.GHI", "text/x-cs"}}));
}

TEST(MimeXmlTest, PatternExtensionTakesOnlyPlainStarDotExt) {
    const std::pair<const char*, const char*> cases[] = {
        {"*.wri", "wri"}, {"*.tar.gz", "tar.gz"}, {"*.", ""},   {"*.a*", ""},
        {"*.a/b", ""},    {"a.wri", ""},          {"*wri", ""}, {"", ""},
    };
    for (const auto& [pattern, ext] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(mime_xml::pattern_extension(pattern), ext);
    }
}

TEST(MimeXmlTest, PackageEscapesItsTexts) {
    std::string text = mime_xml::package_text(
        {{"application/x-zarn-wri", "w&<>\"", "My \"Write\" & <co>", "", "", ""}}, "X-Mark=1",
        "note");
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- X-Mark=1: note -->\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-zarn-wri\">\n"
              "    <comment>My &quot;Write&quot; &amp; &lt;co&gt;</comment>\n"
              "    <glob pattern=\"*.w&amp;&lt;&gt;&quot;\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
}

// A type with an icon names it as its generic icon too, and a type with a
// parent says so; a type with neither names nothing.
TEST(MimeXmlTest, PackageNamesIconsTwiceAndParents) {
    std::string text = mime_xml::package_text(
        {{"application/x-zarn-file-clock_2Eexe", "", "Clock", "CLOCK.EXE",
          "application-x-zarn-file-clock_2Eexe", mime_xml::kDosProgramType},
         {"application/x-zarn-crd", "crd", "Cards", "", "application-x-zarn-crd", ""},
         {"application/x-zarn-cal", "cal", "Dates", "", "", ""}},
        "X-Mark=1", "note");
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- X-Mark=1: note -->\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-zarn-file-clock_2Eexe\">\n"
              "    <comment>Clock</comment>\n"
              "    <glob pattern=\"CLOCK.EXE\" weight=\"80\"/>\n"
              "    <icon name=\"application-x-zarn-file-clock_2Eexe\"/>\n"
              "    <generic-icon name=\"application-x-zarn-file-clock_2Eexe\"/>\n"
              "    <sub-class-of type=\"application/x-ms-dos-executable\"/>\n"
              "  </mime-type>\n"
              "  <mime-type type=\"application/x-zarn-crd\">\n"
              "    <comment>Cards</comment>\n"
              "    <glob pattern=\"*.crd\"/>\n"
              "    <icon name=\"application-x-zarn-crd\"/>\n"
              "    <generic-icon name=\"application-x-zarn-crd\"/>\n"
              "  </mime-type>\n"
              "  <mime-type type=\"application/x-zarn-cal\">\n"
              "    <comment>Dates</comment>\n"
              "    <glob pattern=\"*.cal\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
}

}  // namespace
