#pragma once

#include "TovAudio/AudioFormat.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace tov {

// The narrow interface through which the microphone capture drives the sound server: the
// default input's format, one record stream on it (the "tap"), and the notifications of
// changes under it. The capture calls every member from its own queue; only the tap block
// and the change handler run elsewhere (the server's thread).
class MicCaptureDriver {
public:
  // Runs on the server's thread for each fragment: it only copies. `samples` are
  // interleaved in the installed format, null for a hole of that many frames; `firstFrame`
  // is when the first of them was recorded.
  using TapBlock = std::function<void(const float* samples, std::size_t frames,
                                      std::chrono::steady_clock::time_point firstFrame)>;

  virtual ~MicCaptureDriver() = default;

  // The default input's own format (rate and channels), zero when there is none usable.
  // Blocking round trip. Throws CaptureError when the server cannot be reached or refuses
  // access.
  [[nodiscard]] virtual AudioFormat inputFormat() = 0;
  // What a tap on the default input receives: 32-bit float, interleaved, at the input's
  // rate and channels; zero when there is no usable input. Throws as inputFormat().
  [[nodiscard]] virtual AudioFormat outputFormat() = 0;

  virtual void prepare() = 0;
  // Blocking until audio flows; throws CaptureError.
  virtual void start() = 0;
  virtual void stop() = 0;
  // Sets up the one tap in `format` (any rate and channels: the server converts). Throws
  // CaptureError.
  virtual void installTap(const AudioFormat& format, TapBlock block) = 0;
  virtual void removeTap() = 0;
  // How many frames the server has recorded for the tap so far, counted from its first
  // fragment: what a stop waits to receive. A blocking round trip; none without a tap or an
  // answer.
  [[nodiscard]] virtual std::optional<std::uint64_t> recordedFrames() = 0;

  // `handler` runs on the server's thread whenever the input changed under the capture
  // (stream failed, moved or suspended; default input changed; server lost).
  virtual void observeConfigurationChanges(std::function<void()> handler) = 0;
  virtual void stopObserving() = 0;
  // Drops the tap and the connection to the server and starts afresh (a new connection
  // when the old one died), keeping the handler.
  virtual void rebuildEngine() = 0;
};

} // namespace tov
