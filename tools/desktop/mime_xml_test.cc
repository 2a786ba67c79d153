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
    std::map<std::string, int> weights;
    auto globs =
        mime_xml::system_globs({home.path("a"), home.path("missing"), home.path("b")}, &weights);
    EXPECT_EQ(globs,
              (std::map<std::string, std::string>{
                  {"*.abc", "text/x-high"}, {"*.def", "text/x-first"}, {"*.GHI", "text/x-cs"}}));
    EXPECT_EQ(weights, (std::map<std::string, int>{{"*.abc", 80}, {"*.def", 50}, {"*.GHI", 50}}));
}

TEST(MimeXmlTest, GenericIconsOfTheSystem) {
    testutil::TempHome home;
    testutil::write_file(home.path("a/mime/generic-icons"),
                         "application/zip:package-x-generic\nbad line\nnot a type:x\n");
    testutil::write_file(home.path("b/mime/generic-icons"), "application/zip:other\n");
    auto icons = mime_xml::system_generic_icons({home.path("a"), home.path("b")});
    EXPECT_EQ(icons,
              (std::map<std::string, std::string>{{"application/zip", "package-x-generic"}}));
    const std::pair<const char*, const char*> cases[] = {
        {"application/zip", "package-x-generic"},
        {"text/plain", "text-x-generic"},
        {"application/octet-stream", "application-x-generic"},
    };
    for (const auto& [mime, icon] : cases) EXPECT_EQ(mime_xml::generic_icon(icons, mime), icon);
}

TEST(MimeXmlTest, ANarrowTypeNamesItsParentAndOutweighsIt) {
    mime_xml::Defined d{"application/x-zarn-ini", "ini", "Notepad document (.ini)", "",
                        "text-x-generic"};
    d.parent = "text/plain";
    d.weight = 51;
    EXPECT_EQ(mime_xml::package_text({d}, "X-Mark=1", "note"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- X-Mark=1: note -->\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-zarn-ini\">\n"
              "    <comment>Notepad document (.ini)</comment>\n"
              "    <glob pattern=\"*.ini\" weight=\"51\"/>\n"
              "    <icon name=\"text-x-generic\"/>\n"
              "    <generic-icon name=\"text-x-generic\"/>\n"
              "    <sub-class-of type=\"text/plain\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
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
