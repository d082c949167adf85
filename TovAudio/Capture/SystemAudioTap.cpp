#include "TovAudio/Capture/SystemAudioTap.h"

#include "TovAudio/AudioLog.h"
#include "TovAudio/Capture/CaptureHandOff.h"
#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/Capture/PulseCapture.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovCore/Support/Localized.h"

#include <cmath>

namespace tov {

namespace {

using namespace std::chrono_literals;

// How late the release of a played fragment may come: its timer rounds up to the
// millisecond and fires once the queue is done with the work before it (the microphone's
// audio, the recorder's buffers).
constexpr std::chrono::milliseconds releaseSlack{50};

double seconds(RateProbe::TimePoint later, RateProbe::TimePoint earlier) {
  return std::chrono::duration<double>(later - earlier).count();
}

} // namespace

SystemAudioTap::TapError::TapError(const QString& detail) : Error(detail) {}

std::optional<double> RateProbe::observe(TimePoint hostTime, double sampleTime) {
  if (paused)
    return std::nullopt;
  if (!warmupHost) {
    warmupHost = hostTime;
    return std::nullopt;
  }
  if (!origin) {
    if (seconds(hostTime, *warmupHost) >= 1.0)
      origin = std::make_pair(sampleTime, hostTime);
    return std::nullopt;
  }
  if (!settled) {
    // The server settles a new stream's latency over its first seconds, which moves the
    // times of its fragments: the first window only settles the probe.
    if (seconds(hostTime, origin->second) >= 3.0) {
      origin = std::make_pair(sampleTime, hostTime);
      settled = true;
    }
    return std::nullopt;
  }
  const double elapsed = seconds(hostTime, origin->second);
  if (elapsed >= 3.0 && hostTime > origin->second) {
    const double rate = (sampleTime - origin->first) / elapsed;
    origin = std::make_pair(sampleTime, hostTime);
    return rate;
  }
  return std::nullopt;
}

SystemAudioTap::SystemAudioTap(std::shared_ptr<SerialQueue> queue) : m_queue(std::move(queue)) {}

SystemAudioTap::~SystemAudioTap() {
  disconnect();
}

void SystemAudioTap::start(Deliver deliver, OnWarning onWarning, OnLoss onLoss) {
  m_deliver = std::move(deliver);
  m_onWarning = std::move(onWarning);
  m_onLoss = std::move(onLoss);
  m_stopped = false;
  m_rebuildsUsed = 0;
  try {
    connectServer();
    // Every start fixes a new delivery format.
    m_format.reset();
    connectStream();
  } catch (...) {
    disconnect();
    publishRecording();
    throw;
  }
  m_started = true;
  publishRecording();
}

void SystemAudioTap::connectServer() {
  try {
    m_server = PulseServer::acquire();
  } catch (const PulseError& error) {
    throw TapError(error.description());
  }
  m_watcher = m_server->addWatcher([weak = weak_from_this(), queue = std::weak_ptr(m_queue)](
                                       PulseChange change) {
    if (const auto q = queue.lock())
      q->post([weak, change] {
        if (const auto self = weak.lock())
          self->handleChange(change);
      });
  });
}

void SystemAudioTap::connectStream() {
  m_stream.reset();
  const PulseSourceInfo monitor = m_server->defaultSinkMonitor();
  if (monitor.sampleRateHz <= 0 || monitor.channelCount <= 0)
    throw TapError(localized("声音服务没有可录制的默认输出设备"));
  if (!m_format) {
    m_format = AudioFormat{.sampleRateHz = monitor.sampleRateHz,
                           .channelCount = monitor.channelCount,
                           .sampleType = SampleType::float32,
                           .interleaving = Interleaving::interleaved};
    m_handOff = CaptureHandOff::forCapture(*m_format);
  } else if (monitor.sampleRateHz != m_format->sampleRateHz ||
             monitor.channelCount != m_format->channelCount) {
    qCInfo(audioLog) << "computer audio now comes from" << monitor.name << "at"
                     << monitor.sampleRateHz << "Hz," << monitor.channelCount
                     << "channels; still recorded at" << m_format->sampleRateHz << "Hz,"
                     << m_format->channelCount << "channels (the server converts)";
  }
  ++m_generation;
  m_framesRead = 0;
  m_rateProbe = RateProbe{};
  m_rateWasOff = false;
  const std::weak_ptr<SystemAudioTap> weak = weak_from_this();
  const std::weak_ptr<SerialQueue> queue = m_queue;
  m_stream = std::make_unique<PulseRecordStream>(
      m_server,
      PulseRecordStream::Options{.sourceName = monitor.name,
                                 .sampleRateHz = m_format->sampleRateHz,
                                 .channelCount = m_format->channelCount,
                                 .fragmentFrames = captureFragmentFrames(m_format->sampleRateHz)},
      fragmentSink(m_handOff, m_generation, queue,
                   [weak] {
                     if (const auto self = weak.lock())
                       self->drainHandOff();
                   }),
      [weak, queue](PulseChange change) {
        if (const auto q = queue.lock())
          q->post([weak, change] {
            if (const auto self = weak.lock())
              self->handleChange(change);
          });
      });
  try {
    m_stream->start();
  } catch (const PulseError& error) {
    m_stream.reset();
    throw TapError(error.description());
  }
  // An output that nothing played into for a while would otherwise hold back the first sound
  // played into it, up to two seconds, because this stream asks it for a shorter latency.
  (void)m_stream->restartHeldOutput();
  m_silenced = false;
}

void SystemAudioTap::handleChange(PulseChange change) {
  if (m_stopped || !m_started)
    return;
  // A silenced tap has said why once; only a new default output on a live connection may
  // bring the computer's audio back. Notices queued by a lost server find no server here.
  if (m_silenced && (change != PulseChange::defaultSinkChanged || !m_server))
    return;
  switch (change) {
  case PulseChange::defaultSinkChanged:
  case PulseChange::serverLost:
  case PulseChange::streamFailed:
  case PulseChange::streamMoved:
    qCInfo(audioLog) << "computer audio source changed; reconnecting" << static_cast<int>(change);
    rebuild();
    break;
  case PulseChange::defaultSourceChanged:
  case PulseChange::streamSuspended:
    break;
  }
}

void SystemAudioTap::drainHandOff() {
  if (m_stopped || !m_format || !m_handOff)
    return;
  for (;;) {
    std::optional<CaptureHandOff::Fragment> fragment;
    try {
      fragment = m_handOff->take(*m_format);
    } catch (const std::bad_alloc&) {
      // The fragment waits in the hand-off; the capture's timer keeps the track in time.
      return;
    }
    if (!fragment)
      break;
    // A stream that has ended hands its last fragments on as well: they come before any
    // of the next stream's.
    if (fragment->tag == m_generation)
      observeRate(*fragment);
    m_playing.push_back(std::move(*fragment));
  }
  releasePlayed(std::chrono::steady_clock::now());
}

void SystemAudioTap::observeRate(const CaptureHandOff::Fragment& fragment) {
  if (!fragment.lost) {
    const auto rate = m_rateProbe.observe(fragment.firstFrameTime, m_framesRead);
    if (rate)
      qCDebug(audioLog) << "computer audio measured at" << *rate << "frames/s";
    const bool rateOff = rate && std::abs(*rate / m_format->sampleRateHz - 1.0) > 0.03;
    // A single window can be off when the server changes its latency; a rate that is
    // really wrong stays off in the next window too.
    const bool rateStaysOff = rateOff && m_rateWasOff;
    if (rate)
      m_rateWasOff = rateOff;
    if (rateStaysOff) {
      qCWarning(audioLog) << "computer audio arrives at" << *rate << "frames/s instead of"
                          << m_format->sampleRateHz;
      m_rateProbe.paused = true;
      m_queue->post([weak = weak_from_this()] {
        if (const auto self = weak.lock())
          self->requestRebuild();
      });
    }
  }
  m_framesRead += static_cast<double>(fragment.frames);
}

std::chrono::steady_clock::time_point SystemAudioTap::playedBy(const CaptureHandOff::Fragment& fragment) const {
  return fragment.firstFrameTime +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
             static_cast<double>(fragment.frames) / m_format->sampleRateHz));
}

std::chrono::steady_clock::duration SystemAudioTap::longestHold() const {
  if (!m_format)
    return {};
  const double rate = m_format->sampleRateHz;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(static_cast<double>(captureFragmentFrames(rate)) / rate)) +
         releaseSlack;
}

void SystemAudioTap::releasePlayed(std::chrono::steady_clock::time_point now) {
  while (!m_playing.empty()) {
    const auto played = playedBy(m_playing.front());
    if (played > now) {
      // Looked at again once its sound has come out.
      if (!m_releaseDue || *m_releaseDue > played) {
        m_releaseDue = played;
        m_queue->postAfter(std::chrono::ceil<std::chrono::milliseconds>(played - now),
                           [weak = weak_from_this()] {
                             if (const auto self = weak.lock()) {
                               self->m_releaseDue.reset();
                               if (!self->m_stopped)
                                 self->releasePlayed(std::chrono::steady_clock::now());
                             }
                           });
      }
      return;
    }
    CaptureHandOff::Fragment released = std::move(m_playing.front());
    m_playing.pop_front();
    hand(std::move(released));
  }
}

void SystemAudioTap::hand(CaptureHandOff::Fragment fragment) {
  if (fragment.lost) {
    // The capture's timeline puts silence where these frames were.
    if (m_onLoss)
      m_onLoss(fragment.frames, fragment.tag, fragment.firstFrameTime, fragment.handedAt);
    return;
  }
  // The stream is continuous: the timeline places it by its first frame and counts on.
  // The server's latency moves by half a second when another program starts playing,
  // which is no gap in the audio.
  if (m_deliver)
    m_deliver(std::move(*fragment.buffer), fragment.tag, fragment.firstFrameTime, fragment.handedAt);
}

void SystemAudioTap::requestRebuild() {
  if (m_stopped)
    return;
  ++m_rebuildsUsed;
  if (m_rebuildsUsed > m_rebuildLimit) {
    if (m_rebuildsUsed - 1 == m_rebuildLimit)
      warn(localized("电脑声音的采样率持续异常，本次录音的电脑声音可能不准确"));
    return;
  }
  warn(localized("电脑声音的采样率发生变化，正在重新连接"));
  rebuild();
}

void SystemAudioTap::rebuild() {
  if (m_stopped)
    return;
  m_stream.reset();
  try {
    if (!m_server || !m_server->isConnected()) {
      disconnect();
      connectServer();
    }
    connectStream();
  } catch (const Error& error) {
    m_silenced = true;
    warn(localized("无法继续录制电脑声音：") + error.description());
  }
  publishRecording();
}

void SystemAudioTap::warn(const QString& text) {
  if (m_onWarning)
    m_onWarning(text);
}

void SystemAudioTap::stop() {
  disconnect();
  // What has come out of the speakers by now is the recording's, the sound that still
  // waits to play is not.
  if (m_format && m_handOff) {
    drainHandOff();
    const auto now = std::chrono::steady_clock::now();
    if (!m_playing.empty() && m_playing.front().firstFrameTime < now) {
      CaptureHandOff::Fragment& straddling = m_playing.front();
      const auto frames = static_cast<std::int64_t>(std::chrono::duration<double>(now - straddling.firstFrameTime).count() *
                                                    m_format->sampleRateHz);
      straddling.frames = static_cast<std::size_t>(std::min<std::int64_t>(frames, static_cast<std::int64_t>(straddling.frames)));
      if (straddling.buffer)
        straddling.buffer->setFrameLength(static_cast<std::int64_t>(straddling.frames));
      if (straddling.frames > 0)
        hand(std::move(m_playing.front()));
    }
  }
  m_playing.clear();
  m_stopped = true;
  m_deliver = nullptr;
  m_onWarning = nullptr;
  m_onLoss = nullptr;
  publishRecording();
}

void SystemAudioTap::disconnect() {
  m_stream.reset();
  if (m_watcher != 0 && m_server)
    m_server->removeWatcher(m_watcher);
  m_watcher = 0;
  m_server.reset();
}

void SystemAudioTap::publishRecording() {
  m_recording = m_started && !m_stopped && !m_silenced && m_stream != nullptr;
}

} // namespace tov
