#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

namespace tov {

class PulseServer;

// Tells its owner when the sound server's default input changes (a headset plugged in, a
// microphone chosen in the system's settings) or the server goes away, so that a view
// waiting for a microphone tries again. Connects off the owner's thread (a server that does
// not answer must not hold a window); after the server went away it connects again, with
// growing pauses, and tells its owner once it is back, since the new server may have a
// microphone. Without a server at the start it watches nothing.
//
// Threads: made, used and destroyed on one thread with an event loop, where the signal
// comes.
class InputDeviceWatch : public QObject {
  Q_OBJECT

public:
  explicit InputDeviceWatch(QObject* parent = nullptr);
  ~InputDeviceWatch() override;

Q_SIGNALS:
  void inputChanged();

private:
  QCoro::Task<void> connectToServer(bool afterLoss);
  void watch(std::shared_ptr<PulseServer> server);
  void serverLost();

  std::shared_ptr<PulseServer> m_server;
  std::uint64_t m_watcher = 0;
};

} // namespace tov
