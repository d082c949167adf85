/*
 * Supplies a time that moves only during a recording. bind() applies the current phase and then
 * follows its changes through update(), which starts or stops the timer; tick() stores the clock's
 * reading and announces it if it changed.
 */
#include "ColloquayMac/Shell/MenuBarTicker.h"

#include "TovEngine/Recording/RecordingSession.h"

namespace tov {

MenuBarTicker::MenuBarTicker(Clock clock, QObject* parent)
    : QObject(parent),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); }),
      m_now(m_clock()) {
  m_loop.setTimerType(Qt::PreciseTimer);
  m_loop.setInterval(std::chrono::seconds(1));
  connect(&m_loop, &QTimer::timeout, this, &MenuBarTicker::tick);
}

void MenuBarTicker::update(const RecordingSession& session) {
  if (session.phase().kind != RecordingPhase::Kind::recording) {
    m_loop.stop();
    return;
  }
  tick();
  // Starting an active QTimer restarts its interval, so a repeated update() would delay the next
  // tick.
  if (!m_loop.isActive())
    m_loop.start();
}

void MenuBarTicker::bind(RecordingSession& session) {
  update(session);
  // The session notifies after the new phase is stored.
  connect(&session, &RecordingSession::phaseChanged, this, [this, &session] { update(session); });
}

void MenuBarTicker::tick() {
  const QDateTime now = m_clock();
  if (now == m_now)
    return;
  m_now = now;
  Q_EMIT nowChanged();
}

} // namespace tov
