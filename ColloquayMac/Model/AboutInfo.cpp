/*
 * Turns a map of build values into the texts and links an about panel shows. Compile-time macros
 * fill the map, the text getters read it through one lookup that supplies defaults, and the
 * credits are built as plain text plus link ranges. Those ranges index the finished text, so text
 * and links have to change together; html() walks them to produce anchors.
 */
#include "ColloquayMac/Model/AboutInfo.h"

#include "ColloquayMac/Model/DevBuildInfo.h"
#include "TovCore/Support/Localized.h"

namespace tov {

namespace {

QString textOr(const QVariantMap& info, const QString& key, const QString& fallback) {
  const auto found = info.constFind(key);
  // The type is checked because toString() would also convert a number; an empty string passes and
  // is returned as it is, not replaced by the fallback.
  if (found == info.constEnd() || found->typeId() != QMetaType::QString)
    return fallback;
  return found->toString();
}

} // namespace

// The values come from CMake, for this file only (ColloquayMac/Model/CMakeLists.txt).
QVariantMap applicationBuildInfo() {
  QVariantMap info{
      {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(COLLOQUAY_VERSION)},
      {QStringLiteral("CFBundleVersion"), QStringLiteral(COLLOQUAY_BUILD_NUMBER)},
      {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Colloquay")},
  };
#ifdef COLLOQUAY_DEV_COMMIT
  info.insert(QStringLiteral("ColloquayDevCommit"), QStringLiteral(COLLOQUAY_DEV_COMMIT));
  // Empty, so the build line leaves it out: a checkout's branch name means nothing to a reader.
  info.insert(QStringLiteral("ColloquayDevBranch"), QString());
  // Needs its own macro: a build that defines the commit without the build time does not compile.
  info.insert(QStringLiteral("ColloquayDevBuildTime"), QStringLiteral(COLLOQUAY_DEV_BUILD_TIME));
#endif
  return info;
}

QString appVersionText(const QVariantMap& info) {
  return textOr(info, QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0"));
}

QString appBuildText(const QVariantMap& info) {
  return textOr(info, QStringLiteral("CFBundleVersion"), QStringLiteral("1"));
}

QString appBuildLine(const QVariantMap& info) {
  const std::optional<DevBuildInfo> developer = DevBuildInfo::load(info);
  if (!developer)
    return appBuildText(info);
  return appBuildText(info) + QStringLiteral(" · ") + developer->text();
}

QString appDisplayName(const QVariantMap& info) {
  return textOr(info, QStringLiteral("CFBundleDisplayName"), QStringLiteral("Colloquay"));
}

QUrl aboutHomePageURL() {
  static const QUrl url(QStringLiteral(COLLOQUAY_HOME_PAGE_URL));
  return url;
}

QString aboutHomePageAddress() {
  return aboutHomePageURL().host();
}

QUrl aboutPrivacyPolicyURL() {
  static const QUrl url(QStringLiteral(COLLOQUAY_PRIVACY_POLICY_URL));
  return url;
}

AboutCredits aboutCredits() {
  return aboutCredits(aboutHomePageURL(), aboutPrivacyPolicyURL());
}

AboutCredits aboutCredits(const QUrl& homePage, const QUrl& privacyPolicy) {
  AboutCredits credits;
  if (!homePage.isEmpty()) {
    const QString address = homePage.host();
    credits.text = localized("官网：") + address;
    // With the untranslated label and host "example.org", start is 3 and length 11.
    credits.links.append({credits.text.indexOf(address), address.size(), homePage});
  }
  if (!privacyPolicy.isEmpty()) {
    const QString privacy = localized("隐私政策");
    if (!credits.text.isEmpty())
      credits.text += u'\n';
    credits.text += privacy;
    // Searching from the end finds the words just appended, even if the line above contains them
    // too; after "官网：example.org" and the line feed, start is 15.
    credits.links.append({credits.text.lastIndexOf(privacy), privacy.size(), privacyPolicy});
  }
  return credits;
}

QString AboutCredits::html() const {
  QString html;
  qsizetype at = 0;
  QList<Link> ordered = links;
  std::sort(ordered.begin(), ordered.end(), [](const Link& a, const Link& b) { return a.start < b.start; });
  const auto plain = [&](qsizetype from, qsizetype to) {
    // Escaping comes first, or the <br> tags would be escaped as well.
    html += text.mid(from, to - from).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
  };
  for (const Link& link : ordered) {
    plain(at, link.start);
    // Both values go into one arg() call: chained calls would take a "%2F" in the encoded address
    // for the place marker %2.
    html += QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(link.url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                     text.mid(link.start, link.length).toHtmlEscaped());
    at = link.start + link.length;
  }
  plain(at, text.size());
  return html;
}

bool prefersSimplifiedChinese(const QStringList& languages) {
  if (languages.isEmpty())
    return false;
  const QString first = languages.front().toLower();
  // "zh-Hans-CN" passes, while "zh-Hant-TW" and "zh-TW" do not; a Chinese entry after the first is
  // not looked at.
  return first == u"zh" || first.startsWith(u"zh-hans") || first.startsWith(u"zh-cn") ||
         first.startsWith(u"zh-sg");
}

} // namespace tov
