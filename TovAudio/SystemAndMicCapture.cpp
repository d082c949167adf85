#include "TovAudio/SystemAndMicCapture.h"

#include "TovAudio/AudioLevelMeter.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovAudio/Capture/SystemAudioTap.h"
#include "TovAudio/Capture/SystemTimeline.h"
#include "TovAudio/CaptureError.h"
#include "TovAudio/LevelThrottle.h"
#include "TovAudio/MicCapture.h"
#include "TovAudio/PCMConversion.h"
#include "TovCore/Support/Localized.h"

#include <cmath>

namespace tov {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds fillPeriod = 100ms;
constexpr double placeToleranceSeconds = 0.15;
constexpr double fillToleranceSeconds = 1.0;
constexpr double silentRunNoteSeconds = 30.0;

// Passes the microphone's warnings on until its stream ends.
QCoro::Task<void> forwardWarnings(std::shared_ptr<AudioCapture::WarningStream> from,
                                  std::shared_ptr<AudioCapture::WarningStream> to) {
  for (;;) {
    auto next = from->next();
    std::optional<QString> text = co_await std::move(next);
    if (!text)
      co_return;
    to->push(std::move(*text));
  }
}

} // namespace

std::shared_ptr<SystemAndMicCapture> SystemAndMicCapture::make() {
  return std::shared_ptr<SystemAndMicCapture>(new SystemAndMicCapture());
}

SystemAndMicCapture::SystemAndMicCapture()
    : m_levels(std::make_shared<LevelStream>()),
      m_warnings(std::make_shared<WarningStream>()),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("tov.capture.system-and-mic"))),
      m_mic(MicCapture::make(MicCapture::Options{.queue = m_queue})),
      m_tap(std::make_shared<SystemAudioTap>(m_queue)),
      m_throttle(std::make_unique<LevelThrottle>(LevelThrottle::Seconds(0.1))),
      m_latest{{Track::mic, AudioLevel::zero}, {Track::system, AudioLevel::zero}} {}

SystemAndMicCapture::~SystemAndMicCapture() {
  const auto end = [this] {
    m_filling = false;
    m_tap->stop();
  };
  if (m_queue->isCurrentThread())
    end();
  else
    m_queue->sync(end);
}

bool SystemAndMicCapture::isRunning() const {
  // The answer reflects the microphone and the computer's audio, so that a failed
  // microphone is seen by whoever checks. It never waits for the queue, which a
  // reconnection to the sound server can hold for seconds.
  return m_live.load() && m_mic->isRunning() && m_tap->isRecording();
}

std::shared_ptr<AudioCapture::InterruptionStream> SystemAndMicCapture::interruptions() const {
  auto stream = std::make_shared<InterruptionStream>();
  stream->finish();
  return stream;
}

QCoro::Task<void> SystemAndMicCapture::start(BufferHandler onBuffer) {
  auto self = shared_from_this();
  auto store = m_queue->run([self, onBuffer = std::move(onBuffer)]() mutable {
    self->m_onBuffer = std::move(onBuffer);
  });
  co_await std::move(store);
  m_micWarningsTask.emplace(forwardWarnings(m_mic->warnings(), m_warnings));

  auto permission = m_queue->run([mic = m_mic] { mic->requireMicrophone(); });
  co_await std::move(permission);
  auto beginMicrophone = m_queue->run([self] {
    self->m_mic->beginCapture([weak = std::weak_ptr(self)](Track, PcmBuffer buffer) {
      // On the shared queue already: the microphone's buffer goes straight on.
      if (const auto capture = weak.lock())
        capture->handleMicBuffer(std::move(buffer));
    });
  });
  co_await std::move(beginMicrophone);

  auto startTap = m_queue->run([self] { self->startTap(); });
  std::exception_ptr tapFailure;
  try {
    co_await std::move(startTap);
  } catch (...) {
    tapFailure = std::current_exception();
  }
  if (!tapFailure)
    co_return;
  auto stopMicrophone = m_mic->stop();
  (void)co_await std::move(stopMicrophone);
  if (m_micWarningsTask) {
    co_await std::move(*m_micWarningsTask);
    m_micWarningsTask.reset();
  }
  QString description;
  try {
    std::rethrow_exception(tapFailure);
  } catch (const Error& error) {
    description = error.description();
  } catch (const std::exception& error) {
    description = QString::fromLocal8Bit(error.what());
  }
  throw CaptureError::streamFailed(localized("无法录制电脑声音（") + description + QStringLiteral("）"));
}

void SystemAndMicCapture::startTap() {
  m_startHost = std::chrono::steady_clock::now();
  m_heardSince = m_startHost;
  const std::weak_ptr<SystemAndMicCapture> weak = weak_from_this();
  m_tap->start(
      [weak](PcmBuffer buffer, std::chrono::steady_clock::time_point hostTime) {
        if (const auto self = weak.lock())
          self->handleSystemBuffer(std::move(buffer), hostTime);
      },
      [weak](const QString& text) {
        if (const auto self = weak.lock())
          self->appendWarning(text);
      },
      [weak](std::size_t frames) {
        if (const auto self = weak.lock())
          self->noteSystemLoss(frames);
      });
  ensureTimeline(*m_tap->format());
  settleStart();
  m_started = true;
  m_live = true;
  m_filling = true;
  scheduleFill();
}

void SystemAndMicCapture::handleMicBuffer(PcmBuffer buffer) {
  if (m_micEnd) {
    // Past the stop mark: what the server recorded after it belongs to neither track.
    const std::int64_t room = std::max<std::int64_t>(*m_micEnd - m_micFrames, 0);
    if (room == 0)
      return;
    if (buffer.frameLength() > room)
      buffer.setFrameLength(room);
  }
  const auto now = std::chrono::steady_clock::now();
  const double rate = buffer.format().sampleRateHz;
  const bool first = m_micFrames == 0;
  m_micFrames += static_cast<std::int64_t>(buffer.frameLength());
  boundStartByMicrophone(m_micFrames, rate, now);
  if (first && m_startSettled && m_micStartBound) {
    // The microphone's audio began after the computer's: silence leads it in, so that both
    // tracks start together.
    const auto micStart = *m_micStartBound;
    const std::int64_t lead = std::llround(secondsSinceStart(micStart) * rate);
    if (lead > 0) {
      emitSilence(Track::mic, buffer.format(), lead);
      m_micFrames += lead;
    }
  }
  emit(Track::mic, std::move(buffer));
}

void SystemAndMicCapture::settleStart() {
  if (m_startSettled || !m_timeline)
    return;
  // Both tracks begin at the earlier of the microphone's first frame and the start of the
  // computer's audio; a microphone that began later is led in with silence.
  if (m_micStartBound)
    settleStartAt(std::min(*m_micStartBound, m_startHost));
}

void SystemAndMicCapture::boundStartByMicrophone(std::int64_t frames, double rate,
                                                 std::chrono::steady_clock::time_point now) {
  if (rate <= 0)
    return;
  const auto bound = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(static_cast<double>(frames) / rate));
  if (!m_micStartBound || bound < *m_micStartBound)
    m_micStartBound = bound;
  settleStart();
  // A microphone that delivers more audio than the time since the start allows (a source
  // that catches up after a stall) sets the pace: the system track's start moves back with
  // it and the next placement pads the difference, so both stay as long.
  if (m_startSettled && *m_micStartBound < m_startHost)
    m_startHost = *m_micStartBound;
}

void SystemAndMicCapture::settleStartAt(std::chrono::steady_clock::time_point start) {
  if (m_startSettled)
    return;
  // The microphone's audio reaches back before the computer's started: the system track
  // begins there too, with silence, so that the two tracks line up frame for frame.
  m_startHost = start;
  m_startSettled = true;
  auto unplaced = std::exchange(m_unplaced, {});
  for (auto& [buffer, hostTime] : unplaced)
    placeSystemBuffer(std::move(buffer), hostTime);
}

void SystemAndMicCapture::ensureTimeline(const AudioFormat& format) {
  if (m_timeline)
    return;
  m_systemFormat = format;
  m_timeline = std::make_unique<SystemTimeline>(format.sampleRateHz, placeToleranceSeconds,
                                                fillToleranceSeconds);
}

double SystemAndMicCapture::secondsSinceStart(std::chrono::steady_clock::time_point hostTime) const {
  if (hostTime <= m_startHost)
    return 0;
  return std::chrono::duration<double>(hostTime - m_startHost).count();
}

void SystemAndMicCapture::handleSystemBuffer(PcmBuffer buffer,
                                             std::chrono::steady_clock::time_point hostTime) {
  ++m_summary.buffersReceived[Track::system];
  if (!m_systemHeardSound && !PCMConversion::isSilent(buffer))
    m_systemHeardSound = true;
  ensureTimeline(buffer.format());
  if (!m_startSettled) {
    m_unplaced.emplace_back(std::move(buffer), hostTime);
    return;
  }
  placeSystemBuffer(std::move(buffer), hostTime);
}

void SystemAndMicCapture::placeSystemBuffer(PcmBuffer buffer,
                                            std::chrono::steady_clock::time_point hostTime) {
  if (!m_timeline || !m_systemFormat) {
    emit(Track::system, std::move(buffer));
    return;
  }
  const auto placement = m_timeline->place(buffer.frameLength(), secondsSinceStart(hostTime));
  emitSilence(placement.padFrames);
  if (placement.trimFrames == 0) {
    emit(Track::system, std::move(buffer));
    return;
  }
  // Nothing remains when the whole buffer lies inside what was delivered.
  if (auto rest = PCMConversion::droppingLeadingFrames(buffer, placement.trimFrames))
    emit(Track::system, std::move(*rest));
}

void SystemAndMicCapture::scheduleFill() {
  m_queue->postAfter(fillPeriod, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || !self->m_filling)
      return;
    self->fillSilence();
    self->scheduleFill();
  });
}

void SystemAndMicCapture::fillSilence() {
  const auto now = std::chrono::steady_clock::now();
  // A microphone that has not delivered within the tolerance leaves the computer's audio
  // on its own start.
  if (!m_startSettled && secondsSinceStart(now) > fillToleranceSeconds)
    settleStartAt(m_startHost);
  if (!m_timeline || !m_systemFormat || !m_startSettled)
    return;
  const std::int64_t target = m_timeline->targetFrames(secondsSinceStart(now));
  const std::int64_t gap = target - m_timeline->delivered;
  if (gap > m_timeline->fillToleranceFrames) {
    m_timeline->delivered = target;
    emitSilence(gap);
  }
}

void SystemAndMicCapture::emitSilence(std::int64_t frames) {
  if (m_systemFormat)
    emitSilence(Track::system, *m_systemFormat, frames);
}

void SystemAndMicCapture::emitSilence(Track track, const AudioFormat& format, std::int64_t frames) {
  const auto piece = static_cast<std::int64_t>(format.sampleRateHz);
  if (frames < 1 || piece < 1)
    return;
  // In pieces of at most a second, so the recorder sees ordinary buffer sizes.
  for (std::int64_t remaining = frames; remaining > 0;) {
    auto silence = PCMConversion::silence(format, std::min(remaining, piece));
    if (!silence)
      return;
    remaining -= silence->frameLength();
    emit(track, std::move(*silence));
  }
}

void SystemAndMicCapture::emit(Track track, PcmBuffer buffer) {
  if (!m_onBuffer)
    return;
  m_latest[track] = AudioLevelMeter::level(buffer);
  if (m_throttle->shouldEmit(track, LevelThrottle::Seconds(monotonicSeconds())))
    m_levels->push(m_latest);
  m_onBuffer(track, std::move(buffer));
}

void SystemAndMicCapture::appendWarning(const QString& text) {
  if (m_summary.errors.contains(text))
    return;
  m_summary.errors.append(text);
  m_warnings->push(text);
}

void SystemAndMicCapture::noteSystemLoss(std::size_t frames) {
  // Only the live view hears of it now; the stop's summary gives the amount once.
  if (m_systemLostFrames.add(frames))
    m_warnings->push(localized("电脑忙不过来，电脑声音有一段没能录下，已用静音补齐"));
}

QCoro::Task<void> SystemAndMicCapture::beginRecording() {
  auto self = shared_from_this();
  auto begin = m_queue->run([self] {
    self->m_mic->startRecordingAccount();
    self->m_summary = {};
    self->m_systemLostFrames.beginRecording();
    // Sound the form's level meter heard is not the recording's.
    self->m_systemHeardSound = false;
    self->m_heardSince = std::chrono::steady_clock::now();
  });
  co_await std::move(begin);
}

void SystemAndMicCapture::finishSystemTrack(std::chrono::steady_clock::time_point end) {
  m_filling = false;
  // The start is settled by now, on the microphone's first frame when it ever came.
  settleStart();
  settleStartAt(m_startHost);
  const auto now = std::chrono::steady_clock::now();
  if (m_timeline && m_systemFormat) {
    // No tolerance here: the system track ends where the microphone's does.
    const std::int64_t gap = m_timeline->targetFrames(secondsSinceStart(end)) - m_timeline->delivered;
    if (gap >= 1) {
      m_timeline->delivered += gap;
      emitSilence(gap);
    }
  }
  if (const long long lostMs =
          m_systemFormat ? m_systemLostFrames.lostMs(m_systemFormat->sampleRateHz) : 0;
      lostMs > 0)
    m_summary.errors.append(
        localized("电脑忙不过来，电脑声音约 %lld 毫秒没能录下（已用静音补齐）", lostMs));
  if (m_started && !m_systemHeardSound &&
      std::chrono::duration<double>(now - m_heardSince).count() >= silentRunNoteSeconds)
    m_summary.errors.append(localized(
        "这次录到的电脑声音全程无声。如果会议中有其他人发言，请在系统的声音设置中确认会议的声音从默认输出设备播放"
        "（Colloquay 录制默认输出设备的声音，也会录入 Colloquay 自己播放的声音）后重试"));
}

CaptureSummary SystemAndMicCapture::mergeSummary(const CaptureSummary& micSummary) {
  m_onBuffer = nullptr;
  m_levels->finish();
  m_warnings->finish();
  CaptureSummary merged = m_summary;
  for (auto* counts : {&merged.buffersReceived, &merged.conversionFailures})
    counts->erase(Track::mic);
  if (const auto it = micSummary.buffersReceived.find(Track::mic); it != micSummary.buffersReceived.end())
    merged.buffersReceived[Track::mic] = it->second;
  if (const auto it = micSummary.conversionFailures.find(Track::mic);
      it != micSummary.conversionFailures.end())
    merged.conversionFailures[Track::mic] = it->second;
  merged.errors = micSummary.errors + m_summary.errors;
  return merged;
}

QCoro::Task<CaptureSummary> SystemAndMicCapture::stop() {
  auto self = shared_from_this();
  const auto deadline = std::chrono::steady_clock::now() + captureStopCollectionLimit;
  auto alreadyStopped = m_queue->run([self] {
    if (self->m_stopped)
      return true;
    self->m_tap->stop();
    // One stop mark for both tracks: the microphone's audio runs up to the moment the
    // server tells how far it recorded, and the system track is padded to that moment.
    self->m_mic->markStop();
    const auto end = std::chrono::steady_clock::now();
    self->m_micEnd = self->m_micFrames + static_cast<std::int64_t>(self->m_mic->framesBeforeStopMark());
    if (const auto& format = self->m_mic->m_targetFormat)
      self->boundStartByMicrophone(*self->m_micEnd, format->sampleRateHz, end);
    self->finishSystemTrack(end);
    self->m_stopped = true;
    self->m_live = false;
    return false;
  });
  if (co_await std::move(alreadyStopped)) {
    auto summary = m_queue->run([self] { return self->m_finalSummary.value_or(CaptureSummary{}); });
    co_return co_await std::move(summary);
  }
  auto stopMicrophone = m_mic->collectAndEnd(deadline);
  const CaptureSummary micSummary = co_await std::move(stopMicrophone);
  if (m_micWarningsTask) {
    co_await std::move(*m_micWarningsTask);
    m_micWarningsTask.reset();
  }
  auto merge = m_queue->run([self, micSummary] {
    self->m_finalSummary = self->mergeSummary(micSummary);
    return *self->m_finalSummary;
  });
  co_return co_await std::move(merge);
}

} // namespace tov
