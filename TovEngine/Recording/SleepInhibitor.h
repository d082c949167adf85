#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

namespace tov {

// Keeps the system from going to sleep while a recording runs: a logind inhibitor lock
// ("sleep", mode "block") taken over D-Bus and held as a file descriptor until released.
// Where logind (or the bus) is missing the request fails, is logged, and recording goes on
// without a lock.
//
// Main thread. acquire() returns at once; the lock arrives when logind answers, and one that
// arrives after release() is closed at once.
class SleepInhibitor : public QObject {
  Q_OBJECT
public:
  // The system bus in the application; tests pass a bus of their own.
  explicit SleepInhibitor(QDBusConnection bus = QDBusConnection::systemBus(),
                          QObject* parent = nullptr);
  ~SleepInhibitor() override;

  void acquire(const QString& why);
  void release();
  // Whether a lock is held now.
  [[nodiscard]] bool isHeld() const { return m_fd >= 0; }

Q_SIGNALS:
  // The lock was taken or let go.
  void heldChanged(bool held);

private:
  void close();

  QDBusConnection m_bus;
  int m_fd = -1;
  // Counts acquire() calls; an answer for an older request than the newest is not wanted.
  quint64 m_request = 0;
  bool m_wanted = false;
};

} // namespace tov
