#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

namespace tov {

class RecordingSession;

// The clock of the menu-bar label and menu: `now` advances once a second while a recording
// runs, and stands still otherwise. Main thread; one per process.
class MenuBarTicker : public QObject {
  Q_OBJECT
  Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
public:
  using Clock = std::function<QDateTime()>;

  // `clock` gives the wall-clock time (none: the current time).
  explicit MenuBarTicker(Clock clock = {}, QObject* parent = nullptr);

  [[nodiscard]] const QDateTime& now() const { return m_now; }
  [[nodiscard]] bool isTicking() const { return m_loop.isActive(); }

  // Brings the clock in line with the session's phase: entering recording sets `now` at once
  // and starts the one-second loop; any other phase stops it, `now` keeping its last value.
  void update(const RecordingSession& session);
  // update(), then again after every change of the session's phase while both live.
  void bind(RecordingSession& session);

Q_SIGNALS:
  void nowChanged();

private:
  void tick();

  Clock m_clock;
  QDateTime m_now;
  QTimer m_loop;
};

} // namespace tov
