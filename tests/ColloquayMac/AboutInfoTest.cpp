// The about panel's texts from the build information, and the language test of the settings.

#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/DevBuildInfo.h"
#include "tests/support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tov {
namespace {

// Compares the texts and links of the about panel, and the language test, with exact expected
// values. Three of the tests are tables of hand-written input, looped under SCOPED_TRACE so that a
// failure names its row. The other two read what was recorded when this binary was configured, so
// their outcome depends on the build, and the commit test also needs a git program and the
// checkout. No state is shared, so the tests can run in any order.
TEST(AboutInfo, buildLineFollowsTheBuildInformation) {
  struct Case {
    const char* name;
    QVariantMap info;
    QString version;
    QString buildLine;
  };
  // A missing value or one that is not a string falls back to version "1.0.0" and build "1". The
  // developer part appears only with a non-empty commit; after it a missing branch is dropped,
  // while a missing build time reads "unknown", as in "212 · abc123 · unknown".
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
  // The commit has to be looked up in this checkout, wherever the test itself was started.
  git.setWorkingDirectory(test::fixturePath(QStringLiteral(".")));
  // Prints the type of the object. A hash the repository does not have leaves standard output
  // empty, so the comparison below fails.
  git.start(QStringLiteral("git"), {"cat-file", "-t", developer->commit});
  // Also false when git could not be started at all.
  ASSERT_TRUE(git.waitForFinished());
  EXPECT_EQ(git.readAllStandardOutput().trimmed(), QByteArray("commit")) << developer->commit.toStdString();
  // The branch is a name local to the checkout; the line names the commit and the time.
  EXPECT_EQ(developer->branch, QString());
  EXPECT_EQ(appBuildLine(), appBuildText() + QStringLiteral(" · ") + developer->commit +
                                QStringLiteral(" · ") + developer->buildTime);
  EXPECT_EQ(appVersionText(), QStringLiteral(COLLOQUAY_TEST_PROJECT_VERSION));
}

TEST(AboutInfo, creditsLinkThePagesTheBuildHasAddressesFor) {
  const QUrl home(QStringLiteral("https://colloquay.test/"));
  // The query holds characters that need both escapings: the URL encoding turns <1> into %3C1%3E,
  // then the HTML escaping turns & into &amp;.
  const QUrl privacy(QStringLiteral("https://colloquay.test/privacy?lang=zh&x=<1>"));
  struct Case {
    const char* name;
    QUrl home;
    QUrl privacy;
    QString text;
    QString html;
  };
  const QString privacyAnchor =
      QStringLiteral("<a href=\"%1\">隐私政策</a>").arg(privacy.toString(QUrl::FullyEncoded).toHtmlEscaped());
  // The home page is shown by its host alone but links to the full address. The separator, a line
  // break in the text and <br> in the HTML, appears only between two pages.
  const Case cases[] = {
      {"both pages", home, privacy, QStringLiteral("官网：colloquay.test\n隐私政策"),
       QStringLiteral("官网：<a href=\"https://colloquay.test/\">colloquay.test</a><br>") + privacyAnchor},
      {"the home page alone", home, QUrl(), QStringLiteral("官网：colloquay.test"),
       QStringLiteral("官网：<a href=\"https://colloquay.test/\">colloquay.test</a>")},
      {"the privacy page alone", QUrl(), privacy, QStringLiteral("隐私政策"), privacyAnchor},
      {"no pages", QUrl(), QUrl(), QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AboutCredits credits = aboutCredits(c.home, c.privacy);
    EXPECT_EQ(credits.text, c.text);
    EXPECT_EQ(credits.html(), c.html);
    QList<QUrl> linked;
    for (const AboutCredits::Link& link : credits.links)
      linked.append(link.url);
    // Home page first, then privacy policy; an empty address must yield no link.
    QList<QUrl> expected;
    for (const QUrl& url : {c.home, c.privacy})
      if (!url.isEmpty())
        expected.append(url);
    EXPECT_EQ(linked, expected);
  }
}

// The addresses the build carries are real ones or none: no reserved example name, which
// would show the user a page that does not exist.
TEST(AboutInfo, theBuildCarriesNoPlaceholderAddress) {
  for (const QUrl& url : {aboutHomePageURL(), aboutPrivacyPolicyURL()}) {
    SCOPED_TRACE(url.toString().toStdString());
    // A build without an address for a page is allowed.
    if (url.isEmpty())
      continue;
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    for (const char* reserved : {".example", ".invalid", ".test", ".localhost"})
      EXPECT_FALSE(url.host().endsWith(QLatin1String(reserved)));
  }
  EXPECT_EQ(aboutCredits().html(), aboutCredits(aboutHomePageURL(), aboutPrivacyPolicyURL()).html());
}

TEST(AboutInfo, simplifiedChineseIsPreferredByTheFirstLanguageOnly) {
  struct Case {
    QStringList languages;
    bool expected;
  };
  // Case does not matter and a bare "zh" counts, but Hant and TW do not. "zhx" shows that the
  // language must match as a whole subtag, not as a prefix, and an empty list prefers nothing.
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
