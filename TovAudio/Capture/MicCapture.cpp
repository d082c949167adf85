#include "TovAudio/Capture/MicCapture.h"

#include "TovAudio/Capture/AudioLevelMeter.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/Capture/CaptureHandOff.h"
#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/Capture/PulseMicCaptureDriver.h"
#include "TovAudio/Capture/RecordingTimeline.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovAudio/CaptureError.h"
#include "TovAudio/Capture/LevelThrottle.h"
#include "TovCore/Meeting/RecordingDiagnosticSink.h"
#include "TovCore/Support/Localized.h"

#include <algorithm>
#include <cmath>

namespace tov {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds retryDelay = 250ms;
constexpr std::chrono::milliseconds localRecoveryDelay = 1s;
constexpr LevelThrottle::Seconds levelInterval{0.1};
// How far the server's count at the stop may end before the stop mark and still be taken
// as the count by then: what a resampled stream holds back, and the server's rounding.
constexpr double stopCountSlackSeconds = 0.002;
// A count further off than the timeline lets a count move the stop is not a server held up
// for a moment (a source that has stopped delivering): the mark holds, as it does there.
constexpr double stopCountReachSeconds = 0.05;

// The text that follows "音频设备不可用：": the detail of a device error (its message would
// repeat the prefix), otherwise the error's own text.
QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CaptureError& captureError) {
    if (captureError.kind() == CaptureError::Kind::deviceUnavailable)
      return captureError.detail();
    return captureError.message();
  } catch (const Error& other) {
    return other.description();
  } catch (const std::exception& other) {
    return QString::fromLocal8Bit(other.what());
  }
}

// Nearest integer, halves away from zero.
std::int64_t rounded(double value) {
  return static_cast<std::int64_t>(std::llround(value));
}

} // namespace

std::shared_ptr<MicCapture> MicCapture::make() {
  return make(Options{});
}

std::shared_ptr<MicCapture> MicCapture::make(Options options) {
  return std::shared_ptr<MicCapture>(new MicCapture(std::move(options)));
}

MicCapture::MicCapture(Options options)
    : m_levels(std::make_shared<LevelStream>()),
      m_warnings(std::make_shared<WarningStream>()),
      m_interruptions(std::make_shared<InterruptionStream>()),
      m_diagnostics(options.diagnostics ? std::move(options.diagnostics)
                                        : std::make_shared<NoopRecordingDiagnosticSink>()),
      m_queue(options.queue ? std::move(options.queue)
                            : std::make_shared<SerialQueue>(QStringLiteral("tov.capture.mic"))),
      m_onLevel(std::move(options.onLevel)),
      m_driver(options.driver ? std::move(options.driver)
                              : std::make_shared<PulseMicCaptureDriver>()),
      m_timeline(options.timeline ? std::move(options.timeline)
                                  : std::make_shared<RecordingTimeline>(std::vector{Track::mic})),
      m_throttle(std::make_unique<LevelThrottle>(levelInterval)) {}

MicCapture::~MicCapture() {
  // The last owner may let go inside work on the queue itself.
  if (m_queue->isCurrentThread())
    endCapture();
  else
    m_queue->sync([this] { endCapture(); });
}

bool MicCapture::isRunning() const {
  if (m_queue->isCurrentThread())
    return !m_stopped && !m_failed && m_acceptingBuffers;
  // The queue may be busy with a reconnection for seconds; its last settled answer will do.
  return m_running.load();
}

void MicCapture::publishRunning() {
  m_running = !m_stopped && !m_failed && m_acceptingBuffers;
}

QCoro::Task<void> MicCapture::start(BufferHandler onBuffer) {
  auto self = shared_from_this();
  // The permission step waits for the server, so it runs on the queue, not the caller.
  auto permission = m_queue->run([self] { self->requireMicrophone(); });
  co_await std::move(permission);
  auto begin = m_queue->run([self, onBuffer = std::move(onBuffer)]() mutable {
    self->beginCapture(std::move(onBuffer));
  });
  co_await std::move(begin);
}

QCoro::Task<CaptureSummary> MicCapture::stop() {
  auto self = shared_from_this();
  // The server hands audio over a fragment at a time and the queue may lag behind it: what
  // was recorded before the stop belongs to the run, so it is taken in before the end.
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = now + captureStopCollectionLimit;
  auto mark = m_queue->run([self, now] { self->markStop(now); });
  co_await std::move(mark);
  auto rest = collectAndEnd(deadline);
  co_return co_await std::move(rest);
}

QCoro::Task<CaptureSummary> MicCapture::collectAndEnd(std::chrono::steady_clock::time_point deadline) {
  auto self = shared_from_this();
  auto collected = m_queue->waitUntil([self] { return self->hasCollected(); }, deadline,
                                      captureStopCollectionPause);
  co_await std::move(collected);
  auto end = m_queue->run([self] { return self->endCapture(); });
  co_return co_await std::move(end);
}

QCoro::Task<void> MicCapture::beginRecording() {
  auto self = shared_from_this();
  const auto mark = std::chrono::steady_clock::now();
  auto begin = m_queue->run([self, mark] { self->startRecordingAccount(mark); });
  co_await std::move(begin);
}

void MicCapture::pauseRecording() {
  const auto mark = std::chrono::steady_clock::now();
  m_queue->post([weak = weak_from_this(), mark] {
    if (const auto self = weak.lock())
      self->m_timeline->pauseRecording(mark);
  });
}

void MicCapture::resumeRecording() {
  const auto mark = std::chrono::steady_clock::now();
  m_queue->post([weak = weak_from_this(), mark] {
    if (const auto self = weak.lock())
      self->m_timeline->resumeRecording(mark);
  });
}

void MicCapture::startRecordingAccount(std::chrono::steady_clock::time_point mark) {
  // A shared timeline's owner may have begun it already; the first begin holds.
  m_timeline->beginRecording(mark);
  m_summary = {};
  m_lostFrames.beginRecording();
}

void MicCapture::markStop(std::chrono::steady_clock::time_point mark) {
  m_timeline->markStop(mark);
  m_stopMark.reset();
  if (m_stopped || m_failed || !m_acceptingBuffers)
    return;
  m_stopMarkGeneration = m_tapGeneration;
  m_stopMark = m_driver->recordedFrames();
  if (!m_stopMark)
    return;
  // Where the audio counted so far ends on the track: what has been taken is on it, the rest
  // of the count follows it. (Nothing is taken here: what came in before a mark the count
  // then moves would be cut at the first one.)
  const std::optional<std::chrono::steady_clock::time_point> stop = m_timeline->stopMark();
  const std::optional<std::chrono::steady_clock::time_point> placed = m_timeline->endOfTrack(Track::mic);
  const double rate = m_targetFormat ? m_targetFormat->sampleRateHz : 0;
  if (stop && placed && rate > 0 && m_tapGeneration == m_stopMarkGeneration) {
    const std::uint64_t known = std::max(*m_stopMark, m_tapFrames);
    const auto countedEnd =
        *placed + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(known - m_tapFrames) / rate));
    const double shortBy = std::chrono::duration<double>(*stop - countedEnd).count();
    if (shortBy > stopCountSlackSeconds && shortBy <= stopCountReachSeconds) {
      // A server that falls behind (a busy machine holds its threads up) has not counted yet
      // all the device recorded before the stop: its count would end the tracks early, and
      // what it counts next, which belongs before the stop, would be cut. The stop waits for
      // the audio up to its mark instead, as far as the collection's limit allows.
      qCInfo(audioLog) << "at the stop the server's count of the microphone lies" << shortBy * 1000
                       << "ms before it; taking in the audio up to the stop";
      m_stopMark = known + static_cast<std::uint64_t>(std::ceil(shortBy * rate));
      return;
    }
  }
  m_timeline->countAtStop(Track::mic, m_tapGeneration, static_cast<std::int64_t>(*m_stopMark));
}

std::uint64_t MicCapture::framesBeforeStopMark() const {
  if (m_stopped || m_failed || !m_acceptingBuffers || !m_stopMark ||
      m_stopMarkGeneration != m_tapGeneration || *m_stopMark <= m_tapFrames)
    return 0;
  return *m_stopMark - m_tapFrames;
}

bool MicCapture::hasCollected() {
  drainHandOff();
  return framesBeforeStopMark() == 0;
}

void MicCapture::requireMicrophone() {
  // Linux asks no permission: the server itself may refuse access, which is the denial.
  try {
    (void)m_driver->inputFormat();
  } catch (const CaptureError& error) {
    if (error.kind() == CaptureError::Kind::microphoneDenied)
      throw;
    // Any other problem is the start's to report.
  }
}

void MicCapture::beginCapture(BufferHandler onBuffer) {
  if (m_stopped || m_failed)
    throw CancelledError();
  m_onBuffer = std::move(onBuffer);
  const std::weak_ptr<MicCapture> weak = weak_from_this();
  const std::weak_ptr<SerialQueue> queue = m_queue;
  m_driver->observeConfigurationChanges([weak, queue] {
    if (const auto q = queue.lock())
      q->post([weak] {
        if (const auto self = weak.lock())
          self->handleConfigurationChange();
      });
  });
  try {
    const AudioFormat format = usableInputFormat(std::nullopt);
    installTapAndStart(format);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    handleFailure(error, false);
    try {
      std::rethrow_exception(error);
    } catch (const CaptureError& captureError) {
      if (captureError.kind() == CaptureError::Kind::microphoneDenied)
        throw;
    } catch (...) {
    }
    throw CaptureError::deviceUnavailable(failureText(error));
  }
}

AudioFormat MicCapture::usableInputFormat(std::optional<int> attempt) {
  AudioFormat input;
  AudioFormat output;
  try {
    input = m_driver->inputFormat();
    output = m_driver->outputFormat();
  } catch (...) {
    if (attempt)
      m_diagnostics->record({.name = RecordingDiagnosticEvent::Name::micConfigurationChanged,
                             .attempt = *attempt,
                             .inputRate = 0.0,
                             .outputRate = 0.0,
                             .inputChannels = 0,
                             .outputChannels = 0});
    throw;
  }
  if (attempt)
    m_diagnostics->record({.name = RecordingDiagnosticEvent::Name::micConfigurationChanged,
                           .attempt = *attempt,
                           .inputRate = input.sampleRateHz,
                           .outputRate = output.sampleRateHz,
                           .inputChannels = input.channelCount,
                           .outputChannels = output.channelCount});
  if (input.sampleRateHz > 0 && output.sampleRateHz > 0 && input.channelCount > 0 &&
      output.channelCount > 0 && input.sampleRateHz == output.sampleRateHz &&
      input.channelCount == output.channelCount)
    return output;
  throw CaptureError::deviceUnavailable(localized("没有可用的麦克风输入"));
}

void MicCapture::installTapAndStart(const AudioFormat& format) {
  // The first format is the run's; later taps ask the server for it again.
  if (!m_targetFormat) {
    m_targetFormat = format;
    m_handOff = CaptureHandOff::forCapture(format);
    m_timeline->openTrack(Track::mic, format, std::nullopt,
                          [weak = weak_from_this()](PcmBuffer buffer) {
                            if (const auto self = weak.lock(); self && self->m_onBuffer)
                              self->m_onBuffer(Track::mic, std::move(buffer));
                          });
  } else if (format != *m_targetFormat) {
    qCInfo(audioLog) << "microphone input changed to" << format.sampleRateHz << "Hz,"
                     << format.channelCount << "channels; still recording at"
                     << m_targetFormat->sampleRateHz << "Hz," << m_targetFormat->channelCount
                     << "channels (the server converts)";
  }
  const AudioFormat installed = *m_targetFormat;
  ++m_tapGeneration;
  m_tapFrames = 0;
  try {
    m_driver->installTap(installed, fragmentSink(m_handOff, m_tapGeneration, m_queue,
                                                 [weak = weak_from_this()] {
                                                   if (const auto self = weak.lock())
                                                     self->drainHandOff();
                                                 }));
  } catch (const std::exception& error) {
    m_diagnostics->record({.name = RecordingDiagnosticEvent::Name::micTapFailure,
                           .result = RecordingDiagnosticEvent::Result::failure,
                           .error = DiagnosticError::from(error)});
    throw;
  }
  m_driver->prepare();
  m_driver->start();
  m_acceptingBuffers = true;
  publishRunning();
}

void MicCapture::drainHandOff() {
  if (!m_handOff || !m_targetFormat)
    return;
  for (;;) {
    std::optional<CaptureHandOff::Fragment> fragment;
    try {
      fragment = m_handOff->take(*m_targetFormat);
    } catch (const std::bad_alloc&) {
      // Try again later; the fragment waits in the hand-off.
      m_queue->postAfter(10ms, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
          self->drainHandOff();
      });
      return;
    }
    if (!fragment)
      return;
    if (fragment->tag == m_tapGeneration)
      m_tapFrames += fragment->frames;
    // Placed by when the server handed it over, not by when this queue came to it.
    const auto handedAt = fragment->handedAt;
    if (fragment->lost)
      placeLostFrames(*fragment, handedAt);
    else
      processBuffer(std::move(*fragment), handedAt);
  }
}

void MicCapture::processBuffer(CaptureHandOff::Fragment fragment,
                               std::chrono::steady_clock::time_point now) {
  if (m_stopped || m_failed || !m_acceptingBuffers || fragment.tag != m_tapGeneration ||
      !m_onBuffer)
    return;
  // The hand-off builds every buffer in the installed format, which is the run's format,
  // so no conversion step remains here.
  ++m_summary.buffersReceived[Track::mic];
  if (m_throttle->shouldEmit(Track::mic, LevelThrottle::Seconds(monotonicSeconds())))
    showLevel(AudioLevelMeter::level(*fragment.buffer));
  const std::int64_t silence = m_timeline->place(Track::mic, fragment.tag, std::move(*fragment.buffer),
                                                 fragment.firstFrameTime, now);
  if (m_isReconnected)
    endOutage(silence);
}

void MicCapture::placeLostFrames(const CaptureHandOff::Fragment& fragment,
                                 std::chrono::steady_clock::time_point now) {
  if (m_stopped || !m_onBuffer || fragment.tag != m_tapGeneration)
    return;
  // Only the live view hears of it now; the stop's summary gives the amount once.
  if (m_lostFrames.add(fragment.frames))
    m_warnings->push(localized("电脑忙不过来，麦克风有一段声音没能录下，已用静音补齐"));
  const std::int64_t silence = m_timeline->placeLoss(
      Track::mic, fragment.tag, static_cast<std::int64_t>(fragment.frames), fragment.firstFrameTime, now);
  if (m_isReconnected)
    endOutage(silence);
}

void MicCapture::handleConfigurationChange() {
  if (m_stopped)
    return;
  showNoLevel();
  m_failed = false;
  ++m_configurationGeneration;
  m_acceptingBuffers = false;
  ++m_tapGeneration;
  // The outage runs from the end of the audio the track holds to the returned stream's first
  // frame, as the timeline fills it.
  m_isInOutage = true;
  m_isReconnected = false;
  m_driver->removeTap();
  reconnect(0, m_configurationGeneration);
  publishRunning();
}

void MicCapture::reconnect(int attempt, std::uint64_t generation) {
  if (m_stopped || m_failed || generation != m_configurationGeneration)
    return;
  AudioFormat format;
  try {
    format = usableInputFormat(attempt);
  } catch (...) {
    if (attempt < 3) {
      m_driver->rebuildEngine();
      m_queue->postAfter(retryDelay, [weak = weak_from_this(), attempt, generation] {
        if (const auto self = weak.lock()) {
          self->reconnect(attempt + 1, generation);
          self->publishRunning();
        }
      });
    } else {
      handleFailure(std::current_exception(), true);
    }
    return;
  }
  try {
    installTapAndStart(format);
  } catch (...) {
    handleFailure(std::current_exception(), true);
    return;
  }
  completeRecovery();
}

void MicCapture::handleFailure(const std::exception_ptr& error, bool recoverable) {
  if (m_failed || m_stopped)
    return;
  showNoLevel();
  m_failed = true;
  m_acceptingBuffers = false;
  ++m_configurationGeneration;
  ++m_tapGeneration;
  m_driver->removeTap();
  m_driver->stop();
  if (recoverable) {
    m_isInOutage = true;
    m_isReconnected = false;
    m_interruptions->push(CaptureInterruption::configurationUnavailable);
    warnIfOutageLong();
    scheduleLocalRecovery(m_configurationGeneration);
  } else {
    m_interruptions->push(CaptureInterruption::configurationUnavailable);
    report(localized("音频设备不可用：") + failureText(error));
  }
  publishRunning();
}

void MicCapture::scheduleLocalRecovery(std::uint64_t generation) {
  m_queue->postAfter(localRecoveryDelay, [weak = weak_from_this(), generation] {
    if (const auto self = weak.lock())
      self->attemptLocalRecovery(generation);
  });
}

void MicCapture::attemptLocalRecovery(std::uint64_t generation) {
  if (m_stopped || !m_failed || generation != m_configurationGeneration)
    return;
  m_driver->rebuildEngine();
  try {
    const AudioFormat format = usableInputFormat(std::nullopt);
    m_failed = false;
    installTapAndStart(format);
    completeRecovery();
    publishRunning();
    return;
  } catch (...) {
    qCDebug(audioLog) << "microphone still unusable:" << failureText(std::current_exception());
  }
  m_failed = true;
  m_acceptingBuffers = false;
  m_driver->removeTap();
  m_driver->stop();
  warnIfOutageLong();
  scheduleLocalRecovery(generation);
  publishRunning();
}

void MicCapture::warnIfOutageLong() {
  if (m_outageWarned || !m_isInOutage)
    return;
  const auto audioEnd = m_timeline->endOfTrack(Track::mic);
  if (audioEnd && std::chrono::steady_clock::now() - *audioEnd >= 3s) {
    m_outageWarned = true;
    m_warnings->push(localized("麦克风暂时没有声音，正在自动重新连接"));
  }
}

void MicCapture::completeRecovery() {
  // Said once the returned stream's first frame is placed, when the timeline knows the gap.
  if (m_isInOutage)
    m_isReconnected = true;
}

void MicCapture::endOutage(std::int64_t silenceFrames) {
  const double gap = static_cast<double>(silenceFrames) / m_targetFormat->sampleRateHz;
  qCInfo(audioLog) << "microphone back after" << gap << "s";
  if (m_outageWarned)
    report(localized("麦克风已重新连接（中断约 %lld 秒）", rounded(gap)));
  m_isInOutage = false;
  m_isReconnected = false;
  m_outageWarned = false;
}

void MicCapture::showNoLevel() {
  showLevel(AudioLevel::zero);
}

void MicCapture::showLevel(const AudioLevel& level) {
  if (m_onLevel)
    m_onLevel(level);
  else
    m_levels->push({{Track::mic, level}});
}

void MicCapture::report(const QString& text) {
  m_summary.errors.append(text);
  m_warnings->push(text);
}

CaptureSummary MicCapture::endCapture() {
  if (m_stopped)
    return m_summary;
  // Up to the stop mark; an outage still open is silence to the end.
  const RecordingTimeline::Ending ending = m_timeline->finishTrack(Track::mic);
  if (ending.lostToMemory > 0)
    (void)m_lostFrames.add(static_cast<std::size_t>(ending.lostToMemory));
  if (m_stopMark)
    qCDebug(audioLog) << "microphone stop: server at" << *m_stopMark << "frames, taken in"
                      << m_tapFrames;
  if (m_isReconnected) {
    // Back, but stopped before its audio came: the outage ran to the stop.
    endOutage(ending.silence);
  } else if (m_isInOutage && m_targetFormat) {
    const std::int64_t seconds =
        rounded(static_cast<double>(ending.silence) / m_targetFormat->sampleRateHz);
    if (seconds >= 3)
      m_summary.errors.append(localized("录音结束前麦克风已中断约 %lld 秒，未能重新连接", seconds));
  }
  if (const long long lostMs = m_targetFormat ? m_lostFrames.lostMs(m_targetFormat->sampleRateHz) : 0;
      lostMs > 0)
    m_summary.errors.append(
        localized("电脑忙不过来，麦克风约 %lld 毫秒的声音没能录下（已用静音补齐）", lostMs));
  m_stopped = true;
  m_acceptingBuffers = false;
  publishRunning();
  ++m_configurationGeneration;
  ++m_tapGeneration;
  m_driver->stopObserving();
  m_driver->removeTap();
  m_driver->stop();
  m_onBuffer = nullptr;
  m_levels->finish();
  m_warnings->finish();
  m_interruptions->finish();
  return m_summary;
}

} // namespace tov
