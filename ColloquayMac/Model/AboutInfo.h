#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// What the about panel and the main window's title show of the application, read from the
// build information CMake records at configure time (version, build number, display name,
// and for developer builds the commit and build time). Main thread; never fails:
// a missing or non-text value takes its default.
namespace tov {

// The build information, as keys and texts: "CFBundleShortVersionString", "CFBundleVersion",
// "CFBundleDisplayName", and in developer builds "ColloquayDevCommit", "ColloquayDevBranch",
// "ColloquayDevBuildTime".
[[nodiscard]] QVariantMap applicationBuildInfo();

// The version, else "1.0.0".
[[nodiscard]] QString appVersionText(const QVariantMap& info = applicationBuildInfo());
// The build number, else "1".
[[nodiscard]] QString appBuildText(const QVariantMap& info = applicationBuildInfo());
// The build number, then " · " and the developer build text when there is one.
[[nodiscard]] QString appBuildLine(const QVariantMap& info = applicationBuildInfo());
// The display name, else "Colloquay": the main window's title.
[[nodiscard]] QString appDisplayName(const QVariantMap& info = applicationBuildInfo());

// The product's pages as the build was configured with them; empty when it was given none.
[[nodiscard]] QUrl aboutHomePageURL();
// The home page's host name, as the credits show it.
[[nodiscard]] QString aboutHomePageAddress();
[[nodiscard]] QUrl aboutPrivacyPolicyURL();

// The about panel's credits: "官网：" and the home page's address, a line feed, "隐私政策";
// the address links to the home page and the last "隐私政策" to the privacy page. A page
// the build has no address for is left out with its line.
struct AboutCredits {
  struct Link {
    qsizetype start = 0;  // in `text`, UTF-16 units
    qsizetype length = 0;
    QUrl url;

    friend bool operator==(const Link&, const Link&) = default;
  };
  QString text;
  QList<Link> links;

  // The text as rich text (escaped, line feeds as <br>), links as anchors.
  [[nodiscard]] QString html() const;
};
[[nodiscard]] AboutCredits aboutCredits();
[[nodiscard]] AboutCredits aboutCredits(const QUrl& homePage, const QUrl& privacyPolicy);

// Whether the first preferred language, lower-cased, is "zh" or starts with "zh-hans",
// "zh-cn" or "zh-sg"; false for none.
[[nodiscard]] bool prefersSimplifiedChinese(const QStringList& languages);

} // namespace tov
