#pragma once

#include "TovAudio/PcmBuffer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tov {

// The bounded hand-off between the sound server's thread and a capture's queue. The server
// side copies each fragment of interleaved float samples in and never waits for anything
// but a short lock; the queue takes them out in order. Its room is fixed at creation (sized
// for the longest stall of whoever consumes the audio); a fragment that does not fit is
// dropped whole and its frames are counted, and the consumer is told where they were lost,
// so it can keep the track's timing. A fragment that continues the one waiting before it
// (the same tag, its first frame where that one's count ends) may join it, so a server that
// hands over a few frames at a time fills neither the fragments' slots nor the consumer's
// time with one buffer each.
//
// Threads: push() from one producer thread, take() from one consumer; lostFrames() from any.
class CaptureHandOff {
public:
  struct Options {
    int channelCount = 1;
    std::size_t capacityFrames = 0;
    // Fragments that may wait at once (the server's fragments vary in size).
    std::size_t capacityFragments = 1024;
    // Fragments that continue the one waiting before them join it up to this many frames in
    // all, by the stream's rate; 0: each fragment comes out as it went in.
    std::size_t joinUpToFrames = 0;
    double sampleRateHz = 0;
  };

  struct Fragment {
    // The producer's mark, e.g. the generation of the stream that read it.
    std::uint64_t tag = 0;
    std::size_t frames = 0;
    std::chrono::steady_clock::time_point firstFrameTime;
    // The frames in the consumer's format; none when `lost`.
    std::optional<PcmBuffer> buffer;
    // The frames were dropped because the hand-off was full.
    bool lost = false;
    // When its last frame was pushed: a queue that takes it later (on its next turn, or
    // busy) does not make the audio late.
    std::chrono::steady_clock::time_point handedAt;
  };

  explicit CaptureHandOff(Options options);
  // A hand-off for a capture in `format` (interleaved float), with the room of
  // captureHandOffRoom, joining fragments up to a server fragment (captureFragmentFrames).
  [[nodiscard]] static std::shared_ptr<CaptureHandOff> forCapture(const AudioFormat& format);
  CaptureHandOff(const CaptureHandOff&) = delete;
  CaptureHandOff& operator=(const CaptureHandOff&) = delete;

  // Producer thread; never allocates. `samples` null means a hole in the stream (stored as
  // silence). Answers whether the consumer must be woken: true for the first fragment
  // (stored or lost) after take() came back empty.
  [[nodiscard]] bool push(std::uint64_t tag, const float* samples, std::size_t frames,
                          std::chrono::steady_clock::time_point firstFrameTime,
                          std::chrono::steady_clock::time_point handedAt = std::chrono::steady_clock::now());

  // Consumer thread. The oldest waiting fragment (those joined to it included), its frames in `format` (interleaved
  // float with the hand-off's channels); std::nullopt when none waits, after which the next
  // push() asks for a wake-up again. Throws std::bad_alloc when no buffer can be had (the
  // fragment stays).
  [[nodiscard]] std::optional<Fragment> take(const AudioFormat& format);

  // Frames dropped so far because the hand-off was full.
  [[nodiscard]] std::uint64_t lostFrames() const;

private:
  struct Entry {
    std::uint64_t tag = 0;
    std::size_t frames = 0;
    std::size_t offset = 0;  // in samples, into m_samples
    std::chrono::steady_clock::time_point firstFrameTime;
    bool lost = false;
    std::chrono::steady_clock::time_point handedAt;
  };

  void popFrontLocked();
  // Whether a stored fragment can join the last waiting one.
  [[nodiscard]] bool joinsLastLocked(std::uint64_t tag, std::size_t frames,
                                     std::chrono::steady_clock::time_point firstFrameTime) const;

  const std::size_t m_channels;
  const std::size_t m_joinUpToFrames;
  const double m_sampleRateHz;
  // Guards every member below; held only for a copy in or out.
  mutable std::mutex m_mutex;
  std::vector<float> m_samples;  // ring of samples
  std::size_t m_readSample = 0;
  std::size_t m_usedSamples = 0;
  std::vector<Entry> m_entries;  // ring of fragments
  std::size_t m_firstEntry = 0;
  std::size_t m_entryCount = 0;
  bool m_wakePending = false;
  // The consumer is copying the first fragment out: nothing may join it meanwhile.
  bool m_takingFirst = false;
  std::uint64_t m_lostFrames = 0;
};

// The frames one track's hand-off had to drop, as its capture accounts for them: losses
// count for a recording only once it takes the audio (before that the capture only feeds
// a level meter); the live view hears of the first one at once, the stop's summary gives
// the amount. A value, used on the capture's queue.
class LostFrames {
public:
  // `track` names the track in the log ("microphone", "computer-audio").
  explicit LostFrames(const char* track) : m_track(track) {}

  // Counts a loss; true when it is the recording's first, which the caller tells at once.
  [[nodiscard]] bool add(std::size_t frames);
  // A recording takes the audio from here: what was lost before is only logged.
  void beginRecording();
  // The milliseconds the recording lost at `sampleRateHz`; 0 when none or not recording.
  [[nodiscard]] long long lostMs(double sampleRateHz) const;

private:
  const char* m_track;
  bool m_recording = false;
  std::uint64_t m_frames = 0;
};

class SerialQueue;

// The server-side block of a record stream: copies each fragment into `handOff` with `tag`
// and, when the consumer has to be woken, posts `drain` onto `queue` (nothing once the
// queue is gone), at most once per captureDrainSpacing: fragments that come faster wait for
// the next turn, joined. Runs on the server's thread; never waits beyond the hand-off's lock.
[[nodiscard]] std::function<void(const float*, std::size_t, std::chrono::steady_clock::time_point)>
fragmentSink(std::shared_ptr<CaptureHandOff> handOff, std::uint64_t tag,
             std::weak_ptr<SerialQueue> queue, std::function<void()> drain);

} // namespace tov
