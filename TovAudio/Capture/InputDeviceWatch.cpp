#include "TovAudio/Capture/InputDeviceWatch.h"

#include "TovAudio/AudioLog.h"
#include "TovAudio/Capture/PulseCapture.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/MonotonicClock.h"

#include <QPointer>

#include <algorithm>

namespace tov {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds firstRetry = 1s;
constexpr std::chrono::milliseconds longestRetry = 10s;

} // namespace

InputDeviceWatch::InputDeviceWatch(QObject* parent) : QObject(parent) {
  (void)connectToServer(false);
}

InputDeviceWatch::~InputDeviceWatch() {
  if (m_server && m_watcher != 0)
    m_server->removeWatcher(m_watcher);
}

QCoro::Task<void> InputDeviceWatch::connectToServer(bool afterLoss) {
  const QPointer<InputDeviceWatch> self(this);
  std::chrono::milliseconds pause = firstRetry;
  for (;;) {
    // Connecting waits for the server, up to its time limits: on a worker thread.
    auto connecting = onWorkerThread([]() -> std::shared_ptr<PulseServer> {
      try {
        return PulseServer::acquire();
      } catch (const PulseError& error) {
        qCDebug(audioLog) << "no sound server to watch for inputs:" << error.description();
        return nullptr;
      }
    });
    std::shared_ptr<PulseServer> server = co_await std::move(connecting);
    if (!self)
      co_return;
    if (server) {
      watch(std::move(server));
      if (afterLoss)
        Q_EMIT inputChanged();
      co_return;
    }
    if (!afterLoss) {
      qCInfo(audioLog) << "no sound server to watch for inputs";
      co_return;
    }
    co_await sleepFor(pause, CancelToken());
    if (!self)
      co_return;
    pause = std::min(pause * 2, longestRetry);
  }
}

void InputDeviceWatch::watch(std::shared_ptr<PulseServer> server) {
  m_server = std::move(server);
  // The destructor removes the watcher before the object goes, and a posted call dies with it.
  m_watcher = m_server->addWatcher([this](PulseChange change) {
    if (change != PulseChange::defaultSourceChanged && change != PulseChange::serverLost)
      return;
    // The server's thread: only post.
    QMetaObject::invokeMethod(
        this,
        [this, change] {
          Q_EMIT inputChanged();
          if (change == PulseChange::serverLost)
            serverLost();
        },
        Qt::QueuedConnection);
  });
  // Lost between the connection and the watcher: no notice would come.
  if (!m_server->isConnected())
    serverLost();
}

void InputDeviceWatch::serverLost() {
  if (!m_server)
    return;
  m_server->removeWatcher(m_watcher);
  m_watcher = 0;
  m_server.reset();
  (void)connectToServer(true);
}

} // namespace tov
