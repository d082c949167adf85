/*
 * Creates the shared notifier on first use, owned by the application object existing then.
 */
#include "ColloquayMac/Shell/AppNotifications.h"

#include <QCoreApplication>

namespace tov {

AppNotifications& AppNotifications::instance() {
  static AppNotifications* notifications = new AppNotifications(QCoreApplication::instance());
  return *notifications;
}

} // namespace tov
