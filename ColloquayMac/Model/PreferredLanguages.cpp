/*
 * Chooses the languages to work in by holding the shipped localizations against the user's list.
 */
#include "ColloquayMac/Model/PreferredLanguages.h"

#include <QLocale>

namespace tov {

namespace {

// "zh-Hans" names a script, so it matches a user's "zh-Hans-CN" but not "zh-Hant-TW".
bool matches(const QLocale& localization, const QLocale& user) {
  return localization.language() == user.language() &&
         (localization.script() == QLocale::AnyScript || localization.script() == user.script());
}

} // namespace

QStringList shippedLocalizations() {
  return {QStringLiteral("zh-Hans")};
}

QStringList preferredLanguages(const QStringList& shipped, const QStringList& userLanguages) {
  QStringList preferred;
  // The user's languages form the outer loop, which gives the result their order. A localization
  // matched twice, say by "zh-Hans-CN" and "zh-Hans-SG", is listed once, at its first match.
  for (const QString& language : userLanguages) {
    const QLocale user(language);
    for (const QString& localization : shipped)
      if (!preferred.contains(localization) && matches(QLocale(localization), user))
        preferred.append(localization);
  }
  return preferred.isEmpty() ? userLanguages : preferred;
}

QStringList preferredLanguages() {
  return preferredLanguages(shippedLocalizations(), QLocale::system().uiLanguages());
}

} // namespace tov
