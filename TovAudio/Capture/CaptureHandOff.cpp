#include "TovAudio/Capture/CaptureHandOff.h"

#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovAudio/AudioFormat.h"
#include "TovAudio/AudioLog.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace tov {

namespace {

// How far a fragment's stamp may lie from where the fragment before it ends for the two to
// join: well within what the timeline takes for the same place.
constexpr auto joinStampTolerance = std::chrono::milliseconds(1);

} // namespace

CaptureHandOff::CaptureHandOff(Options options)
    : m_channels(static_cast<std::size_t>(std::max(1, options.channelCount))),
      m_joinUpToFrames(options.sampleRateHz > 0 ? options.joinUpToFrames : 0),
      m_sampleRateHz(options.sampleRateHz),
      m_samples(options.capacityFrames * m_channels),
      // One slot more than asked, so that a loss can always be marked.
      m_entries(std::max<std::size_t>(options.capacityFragments, 1) + 1) {
  Q_ASSERT_X(options.capacityFrames > 0, "CaptureHandOff", "the hand-off needs room");
}

std::shared_ptr<CaptureHandOff> CaptureHandOff::forCapture(const AudioFormat& format) {
  return std::make_shared<CaptureHandOff>(Options{
      .channelCount = format.channelCount,
      .capacityFrames = static_cast<std::size_t>(
          format.sampleRateHz * static_cast<double>(captureHandOffRoom.count())),
      .capacityFragments = 4096,
      .joinUpToFrames = captureFragmentFrames(format.sampleRateHz),
      .sampleRateHz = format.sampleRateHz});
}

bool CaptureHandOff::joinsLastLocked(std::uint64_t tag, std::size_t frames,
                                     std::chrono::steady_clock::time_point firstFrameTime) const {
  if (m_entryCount == 0 || m_joinUpToFrames == 0)
    return false;
  const std::size_t lastIndex = (m_firstEntry + m_entryCount - 1) % m_entries.size();
  const Entry& last = m_entries[lastIndex];
  if (last.lost || last.tag != tag || last.frames + frames > m_joinUpToFrames ||
      (m_takingFirst && lastIndex == m_firstEntry))
    return false;
  // Its stamp must be where the last one's count ends, as a continuous stream's is: a
  // fragment after a gap keeps its own, which places it.
  const auto expected = last.firstFrameTime + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(static_cast<double>(last.frames) /
                                                                                m_sampleRateHz));
  const auto off = firstFrameTime > expected ? firstFrameTime - expected : expected - firstFrameTime;
  return off <= joinStampTolerance;
}

bool CaptureHandOff::push(std::uint64_t tag, const float* samples, std::size_t frames,
                          std::chrono::steady_clock::time_point firstFrameTime,
                          std::chrono::steady_clock::time_point handedAt) {
  if (frames == 0)
    return false;
  const std::size_t count = frames * m_channels;
  std::lock_guard lock(m_mutex);
  const bool wake = !m_wakePending;
  m_wakePending = true;

  const bool joining = joinsLastLocked(tag, frames, firstFrameTime);
  const bool fits = m_usedSamples + count <= m_samples.size() &&
                    (joining || m_entryCount + 1 < m_entries.size());
  if (!fits) {
    m_lostFrames += frames;
    // Frames lost one after another make one mark.
    if (m_entryCount > 0) {
      Entry& last = m_entries[(m_firstEntry + m_entryCount - 1) % m_entries.size()];
      if (last.lost && last.tag == tag) {
        last.frames += frames;
        last.handedAt = handedAt;
        return wake;
      }
    }
    if (m_entryCount < m_entries.size()) {
      m_entries[(m_firstEntry + m_entryCount) % m_entries.size()] =
          Entry{tag, frames, 0, firstFrameTime, true, handedAt};
      ++m_entryCount;
    }
    return wake;
  }

  const std::size_t writeAt = (m_readSample + m_usedSamples) % m_samples.size();
  const std::size_t firstPart = std::min(count, m_samples.size() - writeAt);
  if (samples != nullptr) {
    std::memcpy(m_samples.data() + writeAt, samples, firstPart * sizeof(float));
    std::memcpy(m_samples.data(), samples + firstPart, (count - firstPart) * sizeof(float));
  } else {
    std::fill_n(m_samples.data() + writeAt, firstPart, 0.0f);
    std::fill_n(m_samples.data(), count - firstPart, 0.0f);
  }
  m_usedSamples += count;
  if (joining) {
    // Its samples lie right after the last fragment's in the ring.
    Entry& last = m_entries[(m_firstEntry + m_entryCount - 1) % m_entries.size()];
    last.frames += frames;
    last.handedAt = handedAt;
    return wake;
  }
  m_entries[(m_firstEntry + m_entryCount) % m_entries.size()] =
      Entry{tag, frames, writeAt, firstFrameTime, false, handedAt};
  ++m_entryCount;
  return wake;
}

std::optional<CaptureHandOff::Fragment> CaptureHandOff::take(const AudioFormat& format) {
  Q_ASSERT_X(format.sampleType == SampleType::float32 && format.isInterleaved() &&
                 static_cast<std::size_t>(format.channelCount) == m_channels,
             "CaptureHandOff::take", "the format must be interleaved float of the hand-off's channels");
  Entry entry;
  {
    std::lock_guard lock(m_mutex);
    if (m_entryCount == 0) {
      m_wakePending = false;
      return std::nullopt;
    }
    entry = m_entries[m_firstEntry];
    if (entry.lost) {
      popFrontLocked();
      return Fragment{entry.tag, entry.frames, entry.firstFrameTime, std::nullopt, true, entry.handedAt};
    }
    m_takingFirst = true;
  }
  // Allocated outside the lock, so the producer never waits for it; the entry stays first
  // because only this thread takes, and as it is because nothing joins it meanwhile.
  PcmBuffer buffer;
  try {
    buffer = PcmBuffer(format, static_cast<std::int64_t>(entry.frames));
  } catch (...) {
    std::lock_guard lock(m_mutex);
    m_takingFirst = false;
    throw;
  }
  buffer.setFrameLength(static_cast<std::int64_t>(entry.frames));
  auto* out = reinterpret_cast<float*>(buffer.plane(0).data());
  const std::size_t count = entry.frames * m_channels;
  const std::size_t firstPart = std::min(count, m_samples.size() - entry.offset);
  std::lock_guard lock(m_mutex);
  std::memcpy(out, m_samples.data() + entry.offset, firstPart * sizeof(float));
  std::memcpy(out + firstPart, m_samples.data(), (count - firstPart) * sizeof(float));
  popFrontLocked();
  m_takingFirst = false;
  m_readSample = (entry.offset + count) % m_samples.size();
  m_usedSamples -= count;
  return Fragment{entry.tag, entry.frames, entry.firstFrameTime, std::move(buffer), false, entry.handedAt};
}

void CaptureHandOff::popFrontLocked() {
  m_firstEntry = (m_firstEntry + 1) % m_entries.size();
  --m_entryCount;
}

std::uint64_t CaptureHandOff::lostFrames() const {
  std::lock_guard lock(m_mutex);
  return m_lostFrames;
}

bool LostFrames::add(std::size_t frames) {
  const bool first = m_recording && m_frames == 0;
  m_frames += frames;
  if (m_recording)
    qCWarning(audioLog) << "hand-off full:" << frames << m_track << "frames lost";
  return first;
}

void LostFrames::beginRecording() {
  if (m_frames > 0)
    qCInfo(audioLog) << "before the recording," << m_frames << m_track
                     << "frames were dropped while only levels were shown";
  m_frames = 0;
  m_recording = true;
}

long long LostFrames::lostMs(double sampleRateHz) const {
  if (!m_recording || m_frames == 0 || sampleRateHz <= 0)
    return 0;
  return framesToMs(static_cast<std::int64_t>(m_frames), sampleRateHz);
}

std::function<void(const float*, std::size_t, std::chrono::steady_clock::time_point)>
fragmentSink(std::shared_ptr<CaptureHandOff> handOff, std::uint64_t tag,
             std::weak_ptr<SerialQueue> queue, std::function<void()> drain) {
  // On the queue only: when the last wake-up drained, and whether the next one is due.
  struct Pacing {
    std::optional<std::chrono::steady_clock::time_point> lastDrain;
    bool due = false;
  };
  auto pacing = std::make_shared<Pacing>();
  auto wake = [pacing, queue, drain = std::move(drain)] {
    const auto now = std::chrono::steady_clock::now();
    if (pacing->due)
      return;
    if (pacing->lastDrain && now - *pacing->lastDrain < captureDrainSpacing) {
      // A server that hands over fragments more often than this waits for the next turn:
      // what it hands over meanwhile joins what waits, and the queue wakes for it once.
      const auto q = queue.lock();
      if (!q)
        return;
      pacing->due = true;
      q->postAfter(std::chrono::ceil<std::chrono::milliseconds>(*pacing->lastDrain + captureDrainSpacing - now),
                   [pacing, drain] {
                     pacing->due = false;
                     pacing->lastDrain = std::chrono::steady_clock::now();
                     drain();
                   });
      return;
    }
    pacing->lastDrain = now;
    drain();
  };
  return [handOff = std::move(handOff), tag, queue = std::move(queue), wake = std::move(wake)](
             const float* samples, std::size_t frames,
             std::chrono::steady_clock::time_point firstFrame) {
    if (!handOff->push(tag, samples, frames, firstFrame))
      return;
    if (const auto q = queue.lock())
      q->post(wake);
  };
}

} // namespace tov
