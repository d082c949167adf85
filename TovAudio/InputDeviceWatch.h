#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

namespace tov {

class PulseServer;

// Tells its owner when the sound server's default input changes (a headset plugged in, a
// microphone chosen in the system's settings) or the server goes away, so that a view
// waiting for a microphone tries again. Holds the process's connection to the server
// while it lives; without a server it watches nothing.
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
  std::shared_ptr<PulseServer> m_server;
  std::uint64_t m_watcher = 0;
};

} // namespace tov
