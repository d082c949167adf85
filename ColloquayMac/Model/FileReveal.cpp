/*
 * Asks the desktop's file manager over D-Bus to select a path, and opens the folder instead when
 * the session bus is not connected or the call ends in an error.
 */
#include "ColloquayMac/Model/FileReveal.h"

#include "ColloquayMac/Model/ModelLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tov {

namespace {

void openContainingFolder(const QString& path) {
  const QFileInfo info(path);
  // A path that does not exist is not a directory, so its parent folder is opened.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
    qCWarning(modelLog) << "could not open the folder" << folder;
}

} // namespace

void revealInFileManager(const QString& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openContainingFolder(path);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes URIs, not paths, and a startup id as second argument, which has to be sent
  // even when empty.
  call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()}
       << QString();
  // The watcher has no parent and deletes itself once the reply is in. The handler copies `path`
  // because this function has returned by then.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, path] {
                     watcher->deleteLater();
                     if (!watcher->isError())
                       return;
                     qCInfo(modelLog) << "no file manager took ShowItems:"
                                      << watcher->error().message() << "; opening the folder";
                     openContainingFolder(path);
                   });
}

} // namespace tov
