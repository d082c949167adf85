/*
 * Describes on-device transcription to the provider catalog and builds its provider. One locale
 * list feeds both the descriptor's choices and the question of what an engine serves, so the two
 * cannot drift apart. makeProvider joins the configured or default locale, the caller's engine and
 * the temporary folder into one provider.
 */
#include "TovProviders/Speech/LocalSpeech.h"

#include "TovCore/Support/Localized.h"
#include "TovProviders/Speech/LocalSpeechASRProvider.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace tov::LocalSpeech {

QStringList supportedLocaleIDs() {
  return {QStringLiteral("zh_CN"), QStringLiteral("yue_CN"), QStringLiteral("zh_TW"),
          QStringLiteral("zh_HK"), QStringLiteral("en_US")};
}

QString defaultLocaleID(const QStringList& preferredLanguages) {
  // A match at any position counts, not just the first: "en-US", "zh-TW" gives zh_CN. A tag such
  // as "yue-HK" does not match and alone gives en_US.
  for (const QString& tag : preferredLanguages)
    if (tag.startsWith(QStringLiteral("zh")))
      return QStringLiteral("zh_CN");
  return QStringLiteral("en_US");
}

QStringList preferredLanguages() {
  return QLocale::system().uiLanguages();
}

std::optional<QString> languageName(const QString& localeID) {
  if (localeID == u"zh_CN")
    return localized("普通话");
  if (localeID == u"yue_CN")
    return localized("粤语");
  if (localeID == u"zh_TW")
    return localized("台湾国语");
  if (localeID == u"zh_HK")
    return localized("香港");
  if (localeID == u"en_US")
    return QStringLiteral("English");
  return std::nullopt;
}

ProviderDescriptor descriptor(const QString& defaultLocaleID) {
  ConfigField language{QString::fromUtf16(languageKey), localized("识别语言"), ConfigFieldKind::choice,
                       false, defaultLocaleID, supportedLocaleIDs()};
  ProviderPreset local{QStringLiteral("local"), localized("本机转写"), {}, std::nullopt};
  return {QString::fromUtf16(descriptorID), ProviderKind::asr, localized("本机转写"), {language}, {local}, true};
}

std::shared_ptr<ASRProvider> makeProvider(const ResolvedProviderConfig& config,
                                          std::shared_ptr<LocalSpeechEngine> engine) {
  // The locale is settled here, once: a later change of the system's languages does not reach a
  // provider already made. The engine is passed on unchecked and the provider dereferences it, so
  // it must not be null.
  const QString localeID = config.value(QString::fromUtf16(languageKey))
                               .value_or(defaultLocaleID(preferredLanguages()));
  return std::make_shared<LocalSpeechASRProvider>(localeID, std::move(engine), temporaryDirectory());
}

QString temporaryDirectory() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The variable counts only when it names an existing directory; a stale path falls through to
  // the data folder.
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return runtime;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/Colloquay");
  QDir().mkpath(data);
  // Set on each call, so that a folder which existed before is covered as well as a new one.
  QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return data;
}

std::shared_ptr<LocalSpeechEngine> defaultEngine(const QString& modelDirectory) {
  auto engine = std::make_shared<SystemSpeechEngine>(modelDirectory);
  if (!engine->hasModel())
    return nullptr;
  return engine;
}

QCoro::Task<QStringList> servedLocaleIDs(std::shared_ptr<LocalSpeechEngine> engine) {
  QStringList served;
  if (!engine)
    co_return served;
  // Asked one after another, which keeps the list's order. A model that is merely not installed
  // yet still counts as served.
  for (const QString& localeID : supportedLocaleIDs())
    if (co_await engine->modelStatus(localeID) != LocalSpeechModelStatus::unsupported)
      served << localeID;
  co_return served;
}

} // namespace tov::LocalSpeech
