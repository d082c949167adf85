#include "TovEngine/Recording/SleepInhibitor.h"

#include "TovEngine/EngineLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace tov {

SleepInhibitor::SleepInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
}

SleepInhibitor::~SleepInhibitor() {
  // Closing the descriptor is what lets logind drop the lock; nobody listens any more.
  if (m_fd >= 0)
    ::close(m_fd);
}

void SleepInhibitor::acquire(const QString& why) {
  m_wanted = true;
  if (m_fd >= 0)
    return;
  if (!m_bus.isConnected()) {
    qCInfo(engineLog) << "no bus for a sleep inhibitor; recording without one";
    return;
  }
  const quint64 request = ++m_request;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Colloquay") << why
       << QStringLiteral("block");
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, request] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
            if (reply.isError()) {
              qCInfo(engineLog) << "no sleep inhibitor, recording without one:"
                                << reply.error().message();
              return;
            }
            if (!m_wanted || request != m_request || m_fd >= 0)
              return;  // the descriptor in the reply closes with it
            // The reply's descriptor closes with the reply: keep a duplicate, and keep it out
            // of child processes, or any child started meanwhile would hold the lock past
            // release() for as long as it lives.
            m_fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (m_fd >= 0)
              Q_EMIT heldChanged(true);
          });
}

void SleepInhibitor::release() {
  m_wanted = false;
  close();
}

void SleepInhibitor::close() {
  if (m_fd < 0)
    return;
  ::close(m_fd);
  m_fd = -1;
  Q_EMIT heldChanged(false);
}

} // namespace tov
