#pragma once

#include "TovAudio/AudioLevel.h"
#include "TovAudio/CaptureSummary.h"
#include "TovAudio/PcmBuffer.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Support/NewestBuffer.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace tov {

// The capture's audio input stopped being usable; audio is interrupted until the capture
// recovers.
enum class CaptureInterruption { configurationUnavailable };

// The newest level of one or more tracks.
using AudioLevels = std::map<Track, AudioLevel>;

// A stream that keeps every value: a NewestBuffer whose capacity is never reached.
template <typename T>
using UnboundedStream = NewestBuffer<T, std::numeric_limits<std::size_t>::max()>;

// What every audio capture offers the recording engine. A capture object serves one run: it
// is made unstarted, started once and stopped once. Implementations are reference types
// held by std::shared_ptr.
class AudioCapture {
public:
  using LevelStream = NewestBuffer<AudioLevels, 1>;
  using WarningStream = NewestBuffer<QString, 8>;
  using InterruptionStream = UnboundedStream<CaptureInterruption>;
  // Receives each buffer with its track. Called on the capture's own thread, never two
  // calls at once from one capture; per track the buffers come in time order and in one
  // format. The buffer belongs to the receiver.
  using BufferHandler = std::function<void(Track, PcmBuffer)>;

  AudioCapture() = default;
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;
  virtual ~AudioCapture() = default;

  // The mode the capture was made for; constant.
  [[nodiscard]] virtual CaptureMode mode() const = 0;
  // Whether the capture is delivering audio now. Any thread; may wait briefly for the
  // capture's own thread.
  [[nodiscard]] virtual bool isRunning() const = 0;

  // The same stream for the life of the capture; stop() finishes each of them, so a
  // consumer's iteration ends. Levels keep the newest value, warnings (complete Chinese
  // texts) the newest 8, interruptions every value.
  [[nodiscard]] virtual std::shared_ptr<LevelStream> levels() const = 0;
  [[nodiscard]] virtual std::shared_ptr<WarningStream> warnings() const = 0;
  [[nodiscard]] virtual std::shared_ptr<InterruptionStream> interruptions() const = 0;

  // Begins capturing: levels, warnings and interruptions flow from here on, and `onBuffer`
  // receives the recording once it has begun (see beginRecording()). Throws CaptureError (or
  // another Error) when the capture cannot start; a capture whose start threw is not started
  // again.
  [[nodiscard]] virtual QCoro::Task<void> start(BufferHandler onBuffer) = 0;
  // The recording begins at the moment of the call, on every track at once: from here on the
  // buffer handler receives each track's audio (and the silence of its gaps) from that
  // moment on, however late it comes; nothing of before. The capture may have fed only a
  // level meter so far: what went wrong before is no recording's problem, so the summary, the
  // counts of lost audio and the warnings about them start over too. Any thread with an
  // event loop but the capture's own; the caller resumes on its thread once the capture's
  // thread has taken it in, without being held while that thread is busy.
  [[nodiscard]] virtual QCoro::Task<void> beginRecording() = 0;
  // The recording pauses, or resumes, at the moment of the call, on every track at once:
  // what was recorded in between is not handed on, while levels keep coming. Any thread;
  // never waits for the capture's thread.
  virtual void pauseRecording() = 0;
  virtual void resumeRecording() = 0;
  // Stops the devices, releases the buffer handler (no call runs after it returns),
  // finishes the streams and returns the run's summary. Does not throw.
  [[nodiscard]] virtual QCoro::Task<CaptureSummary> stop() = 0;
};

} // namespace tov
