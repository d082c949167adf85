// The about panel's texts from the build information, and the language test of the settings.

#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/DevBuildInfo.h"
#include "tests/support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tov {
namespace {

TEST(AboutInfo, buildLineFollowsTheBuildInformation) {
  struct Case {
    const char* name;
    QVariantMap info;
    QString version;
    QString buildLine;
  };
  const Case cases[] = {
      {"nothing recorded", {}, "1.0.0", "1"},
      {"values that are no texts", {{"CFBundleShortVersionString", 2}, {"CFBundleVersion", 7}}, "1.0.0", "1"},
      {"a release build", {{"CFBundleShortVersionString", "1.4.0"}, {"CFBundleVersion", "212"}}, "1.4.0", "212"},
      {"a commit alone", {{"CFBundleVersion", "212"}, {"ColloquayDevCommit", "abc123"}}, "1.0.0",
       "212 · abc123 · unknown"},
      {"everything",
       {{"CFBundleVersion", "212"}, {"ColloquayDevCommit", "abc123"}, {"ColloquayDevBranch", "main"},
        {"ColloquayDevBuildTime", "2026-12-16 15:00 UTC"}},
       "1.0.0", "212 · abc123 · main · 2026-12-16 15:00 UTC"},
      {"an empty branch is left out",
       {{"ColloquayDevCommit", "abc123"}, {"ColloquayDevBranch", ""}, {"ColloquayDevBuildTime", "t"}},
       "1.0.0", "1 · abc123 · t"},
      {"an empty commit is no developer build",
       {{"ColloquayDevCommit", ""}, {"ColloquayDevBranch", "main"}, {"ColloquayDevBuildTime", "t"}},
       "1.0.0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(appVersionText(c.info), c.version);
    EXPECT_EQ(appBuildLine(c.info), c.buildLine);
    EXPECT_EQ(appDisplayName(c.info), QStringLiteral("Colloquay"));
  }
}

// This build says which commit of this repository it was configured from.
TEST(AboutInfo, theBuildCarriesItsGitCommit) {
  const std::optional<DevBuildInfo> developer = DevBuildInfo::load(applicationBuildInfo());
  ASSERT_TRUE(developer) << "no commit recorded";
  QProcess git;
  git.setWorkingDirectory(test::fixturePath(QStringLiteral(".")));
  git.start(QStringLiteral("git"), {"cat-file", "-t", developer->commit});
  ASSERT_TRUE(git.waitForFinished());
  EXPECT_EQ(git.readAllStandardOutput().trimmed(), QByteArray("commit")) << developer->commit.toStdString();
  EXPECT_TRUE(appBuildLine().contains(QStringLiteral(" · ") + developer->commit));
  EXPECT_EQ(appVersionText(), QStringLiteral(COLLOQUAY_TEST_PROJECT_VERSION));
}

TEST(AboutInfo, creditsLinkTheAddressAndThePrivacyPage) {
  const AboutCredits credits = aboutCredits();
  const QString address = aboutHomePageAddress();
  EXPECT_EQ(credits.text, QStringLiteral("官网：") + address + QStringLiteral("\n隐私政策"));
  ASSERT_EQ(credits.links.size(), 2);
  EXPECT_EQ(credits.text.mid(credits.links[0].start, credits.links[0].length), address);
  EXPECT_EQ(credits.links[0].url, aboutHomePageURL());
  EXPECT_EQ(credits.text.mid(credits.links[1].start, credits.links[1].length), QStringLiteral("隐私政策"));
  EXPECT_EQ(credits.links[1].url, aboutPrivacyPolicyURL());
  EXPECT_EQ(credits.html(), QStringLiteral("官网：<a href=\"%1\">%2</a><br><a href=\"%3\">隐私政策</a>")
                                .arg(aboutHomePageURL().toString(), address, aboutPrivacyPolicyURL().toString()));
}

TEST(AboutInfo, simplifiedChineseIsPreferredByTheFirstLanguageOnly) {
  struct Case {
    QStringList languages;
    bool expected;
  };
  const Case cases[] = {{{"zh-Hans-CN", "en"}, true}, {{"ZH"}, true},          {{"zh-CN"}, true},
                        {{"zh-SG"}, true},            {{"zh-Hant-TW"}, false}, {{"zh-TW"}, false},
                        {{"en", "zh-Hans"}, false},   {{}, false},             {{"zhx"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages.join(',').toStdString());
    EXPECT_EQ(prefersSimplifiedChinese(c.languages), c.expected);
  }
}

} // namespace
} // namespace tov
