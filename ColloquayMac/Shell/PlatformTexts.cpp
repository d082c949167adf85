/*
 * Loads Qt's Chinese base translation and installs it on the application, which owns the
 * translator as its parent. If loading fails, the translator is deleted, a warning is logged and
 * the result is false.
 */
#include "ColloquayMac/Shell/PlatformTexts.h"

#include "ColloquayMac/AppLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tov::PlatformTexts {

bool install(QCoreApplication& application) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
    qCWarning(appLog) << "no Chinese texts for the toolkit's own dialogs in" << folder;
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

} // namespace tov::PlatformTexts
