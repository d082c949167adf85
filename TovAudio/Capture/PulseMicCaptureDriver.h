#pragma once

#include "TovAudio/Capture/MicCaptureDriver.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace tov {

class PulseServer;
class PulseRecordStream;

// The microphone driver over the sound server: a record stream on the default source,
// opened without a device name so that the server moves it when the default changes. A
// monitor of an output does not count as a microphone.
class PulseMicCaptureDriver final : public MicCaptureDriver {
public:
  PulseMicCaptureDriver();
  ~PulseMicCaptureDriver() override;

  [[nodiscard]] AudioFormat inputFormat() override;
  [[nodiscard]] AudioFormat outputFormat() override;
  void prepare() override;
  void start() override;
  void stop() override;
  void installTap(const AudioFormat& format, TapBlock block) override;
  void removeTap() override;
  [[nodiscard]] std::optional<std::uint64_t> recordedFrames() override;
  void observeConfigurationChanges(std::function<void()> handler) override;
  void stopObserving() override;
  void rebuildEngine() override;

private:
  // Acquires the connection when there is none; throws CaptureError.
  PulseServer& server();
  void addWatcher();
  void removeWatcher();
  void changed();

  std::shared_ptr<PulseServer> m_server;
  std::unique_ptr<PulseRecordStream> m_stream;
  bool m_hasTap = false;
  std::uint64_t m_watcher = 0;
  // Written on the capture's queue, called on the server's thread, under m_handlerMutex.
  std::mutex m_handlerMutex;
  std::function<void()> m_handler;
};

} // namespace tov
