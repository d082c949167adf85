/*
 * Runs a microphone capture and a tap on the computer's output side by side, so that one handler
 * receives both as separate tracks. Both sources put their buffers on a shared timeline, whose
 * callbacks come back through emit(); levels and warnings take their own streams. Mutable state
 * belongs to one serial queue, and the coroutines hop onto it for each step, while weak references
 * keep queued work from prolonging the capture's life. start() brings up the microphone before the
 * tap, and stop() fixes the end mark, stops the microphone, then closes the system track and
 * merges both summaries.
 */
#include "TovAudio/Capture/SystemAndMicCapture.h"

#include "TovAudio/Capture/AudioLevelMeter.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/Capture/RecordingTimeline.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovAudio/Capture/SystemAudioTap.h"
#include "TovAudio/CaptureError.h"
#include "TovAudio/Capture/LevelThrottle.h"
#include "TovAudio/Capture/MicCapture.h"
#include "TovAudio/PCMConversion.h"
#include "TovCore/Support/Localized.h"

namespace tov {

namespace {

using namespace std::chrono_literals;

// Each fill run posts the next once it is done, so runs are at least this far apart.
constexpr std::chrono::milliseconds fillPeriod = 100ms;
constexpr double silentRunNoteSeconds = 30.0;

// Passes the microphone's warnings on until its stream ends.
QCoro::Task<void> forwardWarnings(std::shared_ptr<AudioCapture::WarningStream> from,
                                  std::shared_ptr<AudioCapture::WarningStream> to) {
  // Ends when the source yields no value. Whoever awaits this task therefore knows that the
  // microphone's warnings have all been pushed to the outer stream.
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
  return make({});
}

// The microphone belongs to the capture and keeps the level callback, so a strong reference in
// that callback would form a cycle and neither would be destroyed.
std::shared_ptr<SystemAndMicCapture> SystemAndMicCapture::make(Options options) {
  auto capture = std::shared_ptr<SystemAndMicCapture>(new SystemAndMicCapture(std::move(options)));
  // The microphone's levels come back here, so the capture must exist to be named weakly.
  capture->m_mic = MicCapture::make(
      {.queue = capture->m_queue,
       .timeline = capture->m_timeline,
       .onLevel = [weak = std::weak_ptr(capture)](const AudioLevel& level) {
         if (const auto self = weak.lock())
           self->showMicLevel(level);
       }});
  return capture;
}

SystemAndMicCapture::SystemAndMicCapture(Options options)
    : m_options(std::move(options)),
      m_levels(std::make_shared<LevelStream>()),
      m_warnings(std::make_shared<WarningStream>()),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("tov.capture.system-and-mic"))),
      m_timeline(std::make_shared<RecordingTimeline>(std::vector{Track::mic, Track::system})),
      m_tap(std::make_shared<SystemAudioTap>(m_queue)),
      m_throttle(std::make_unique<LevelThrottle>(LevelThrottle::Seconds(0.1))),
      m_latest{{Track::mic, AudioLevel::zero}, {Track::system, AudioLevel::zero}} {}

SystemAndMicCapture::~SystemAndMicCapture() {
  // The weak references have expired by now, so fragments the tap still drains while stopping find
  // no capture and are dropped.
  const auto end = [this] {
    m_filling = false;
    m_tap->stop();
  };
  // The last reference can be released by a queued step. Waiting for the queue from its own thread
  // would then block forever, so the work runs directly.
  if (m_queue->isCurrentThread())
    end();
  else
    m_queue->sync(end);
}

// After a failed reconnection this is false, yet it can turn true again when a new default output
// lets the tap reconnect.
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
  // Keeps the capture alive across the suspensions below, even if the caller drops its reference.
  auto self = shared_from_this();
  // The handler is stored before either source starts, because emit() drops buffers while there is
  // none.
  auto store = m_queue->run([self, onBuffer = std::move(onBuffer)]() mutable {
    self->m_onBuffer = std::move(onBuffer);
  });
  co_await std::move(store);
  // Forwarding is set up before the microphone starts, so warnings raised during its start are
  // passed on too.
  m_micWarningsTask.emplace(forwardWarnings(m_mic->warnings(), m_warnings));

  auto startMicrophone = m_mic->start([weak = std::weak_ptr(self)](Track, PcmBuffer buffer) {
    // On the shared queue already: the placed microphone buffer goes straight on.
    if (const auto capture = weak.lock())
      capture->emit(Track::mic, std::move(buffer));
  });
  // A failure here leaves start() at once; the tap has not been started yet.
  co_await std::move(startMicrophone);

  auto startTap = m_queue->run([self] { self->startTap(); });
  // A catch block cannot contain co_await, so the exception is kept and the microphone is stopped
  // after the block.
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
  // Rethrown just to read its text. An exception of neither type leaves start() unchanged, without
  // the wrapping below.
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
  if (m_options.beforeComputerAudio)
    m_options.beforeComputerAudio();
  // Taken before the blocking tap start, so the time spent connecting belongs to the system track
  // as well.
  const auto startedAt = std::chrono::steady_clock::now();
  m_heardSince = startedAt;
  m_lastSystemAudioAt = startedAt;
  const std::weak_ptr<SystemAndMicCapture> weak = weak_from_this();
  m_tap->start(
      [weak](PcmBuffer buffer, std::uint64_t stream, std::chrono::steady_clock::time_point recordedAt,
             std::chrono::steady_clock::time_point handedAt) {
        if (const auto self = weak.lock())
          self->handleSystemBuffer(std::move(buffer), stream, recordedAt, handedAt);
      },
      [weak](const QString& text) {
        if (const auto self = weak.lock())
          self->appendWarning(text);
      },
      [weak](std::size_t frames, std::uint64_t stream, std::chrono::steady_clock::time_point recordedAt,
             std::chrono::steady_clock::time_point handedAt) {
        if (const auto self = weak.lock())
          self->handleSystemLoss(frames, stream, recordedAt, handedAt);
      });
  // The format is known once the tap has started. Fragments arriving meanwhile wait for the queue,
  // which this step occupies, so none is placed before the track is open.
  m_systemFormat = m_tap->format();
  // The computer's audio is there from the moment its stream started, sound or not.
  m_timeline->openTrack(Track::system, *m_systemFormat, startedAt, [weak](PcmBuffer buffer) {
    if (const auto self = weak.lock())
      self->emit(Track::system, std::move(buffer));
  });
  // Reached only if the tap started without throwing; noteSystemTrack() relies on this to leave
  // out the silence note after a failed start.
  m_started = true;
  m_live = true;
  m_filling = true;
  scheduleFill();
}

void SystemAndMicCapture::handleSystemBuffer(PcmBuffer buffer, std::uint64_t stream,
                                             std::chrono::steady_clock::time_point recordedAt,
                                             std::chrono::steady_clock::time_point handedAt) {
  ++m_summary.buffersReceived[Track::system];
  // One buffer with sound settles the question for the recording, and later buffers are no longer
  // checked.
  if (!m_systemHeardSound && !PCMConversion::isSilent(buffer))
    m_systemHeardSound = true;
  const auto now = std::chrono::steady_clock::now();
  m_lastSystemAudioAt = now;
  // The level has to be read before the buffer is moved into the timeline.
  showSystemLevel(AudioLevelMeter::level(buffer));
  m_timeline->place(Track::system, stream, std::move(buffer), recordedAt, now, handedAt);
}

void SystemAndMicCapture::handleSystemLoss(std::size_t frames, std::uint64_t stream,
                                           std::chrono::steady_clock::time_point recordedAt,
                                           std::chrono::steady_clock::time_point handedAt) {
  // Only the live view hears of it now; the stop's summary gives the amount once.
  if (m_systemLostFrames.add(frames))
    m_warnings->push(localized("电脑忙不过来，电脑声音有一段没能录下，已用静音补齐"));
  // A loss counts neither as a received buffer nor as recent audio, so a run of losses alone lets
  // the level fall to zero.
  m_timeline->placeLoss(Track::system, stream, static_cast<std::int64_t>(frames), recordedAt,
                        std::chrono::steady_clock::now(), handedAt);
}

void SystemAndMicCapture::scheduleFill() {
  m_queue->postAfter(fillPeriod, [weak = weak_from_this()] {
    const auto self = weak.lock();
    // Clearing m_filling ends the chain: a run already posted returns here and posts no successor.
    if (!self || !self->m_filling)
      return;
    const auto now = std::chrono::steady_clock::now();
    // Sound that ends a quiet comes from the tap once it has played: the silence stops short
    // of it.
    self->m_timeline->fillSilence(Track::system, now, self->m_tap->longestHold());
    // With the last audio at 10.00 s, a run at 10.95 s leaves the level alone and one at 11.05 s
    // shows zero.
    if (now - self->m_lastSystemAudioAt >= 1s)
      self->showSystemLevel(AudioLevel::zero);
    self->scheduleFill();
  });
}

void SystemAndMicCapture::emit(Track track, PcmBuffer buffer) {
  if (m_onBuffer)
    m_onBuffer(track, std::move(buffer));
}

void SystemAndMicCapture::showSystemLevel(const AudioLevel& level) {
  // Stored even when the throttle holds the push back, so the next push of either track carries
  // the newest value.
  m_latest[Track::system] = level;
  if (m_onBuffer && m_throttle->shouldEmit(Track::system, LevelThrottle::Seconds(monotonicSeconds())))
    m_levels->push(m_latest);
}

void SystemAndMicCapture::showMicLevel(const AudioLevel& level) {
  // Already throttled by the microphone; its silence when the input goes is shown at once.
  m_latest[Track::mic] = level;
  if (m_onBuffer)
    m_levels->push(m_latest);
}

void SystemAndMicCapture::appendWarning(const QString& text) {
  // Compares the exact text: a repeated warning appears once in the summary and once live, until
  // beginRecording() clears the list.
  if (m_summary.errors.contains(text))
    return;
  m_summary.errors.append(text);
  m_warnings->push(text);
}

QCoro::Task<void> SystemAndMicCapture::beginRecording() {
  auto self = shared_from_this();
  auto beginMicrophone = m_mic->beginRecording();
  co_await std::move(beginMicrophone);
  auto begin = m_queue->run([self] {
    // Drops counts and warnings gathered while only levels were being shown.
    self->m_summary = {};
    self->m_systemLostFrames.beginRecording();
    // Sound the form's level meter heard is not the recording's.
    self->m_systemHeardSound = false;
    self->m_heardSince = std::chrono::steady_clock::now();
  });
  co_await std::move(begin);
}

void SystemAndMicCapture::pauseRecording() {
  markRecording(false);
}

void SystemAndMicCapture::resumeRecording() {
  markRecording(true);
}

void SystemAndMicCapture::markRecording(bool records) {
  // Taken on the caller's thread, so a busy queue does not shift it: a pause called at 5.00 s and
  // handled at 5.20 s still marks 5.00 s.
  const auto mark = std::chrono::steady_clock::now();
  m_queue->post([weak = weak_from_this(), mark, records] {
    const auto self = weak.lock();
    if (!self)
      return;
    if (records)
      self->m_timeline->resumeRecording(mark);
    else
      self->m_timeline->pauseRecording(mark);
  });
}

void SystemAndMicCapture::noteSystemTrack(std::chrono::steady_clock::time_point mark) {
  // Without a format the tap never started, and the loss counts as zero.
  if (const long long lostMs =
          m_systemFormat ? m_systemLostFrames.lostMs(m_systemFormat->sampleRateHz) : 0;
      lostMs > 0)
    m_summary.errors.append(
        localized("电脑忙不过来，电脑声音约 %lld 毫秒没能录下（已用静音补齐）", lostMs));
  // Silence shorter than the limit is not reported: 29.9 s from m_heardSince to the mark adds
  // nothing, 30.0 s adds the note.
  if (m_started && !m_systemHeardSound &&
      std::chrono::duration<double>(mark - m_heardSince).count() >= silentRunNoteSeconds)
    m_summary.errors.append(localized(
        "这次录到的电脑声音全程无声。如果会议中有其他人发言，请在系统的声音设置中确认会议的声音从默认输出设备播放"
        "（Colloquay 录制默认输出设备的声音，也会录入 Colloquay 自己播放的声音）后重试"));
}

CaptureSummary SystemAndMicCapture::mergeSummary(const CaptureSummary& micSummary) {
  // From here on emit() and both level methods do nothing, so the handler gets no buffer after the
  // stop.
  m_onBuffer = nullptr;
  m_levels->finish();
  m_warnings->finish();
  CaptureSummary merged = m_summary;
  // Microphone counts come from its own summary alone; if it has no entry, the merged one has none
  // either.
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
  const auto mark = std::chrono::steady_clock::now();
  auto alreadyStopped = m_queue->run([self, mark] {
    // Tested and set within one queue step, so of two overlapping calls just one does the
    // stopping.
    if (self->m_stopped)
      return true;
    // One stop mark for both tracks: each takes in what its server recorded before it while
    // the microphone collects its own, and is padded up to it.
    self->m_timeline->markStop(mark);
    self->m_stopped = true;
    self->m_live = false;
    return false;
  });
  if (co_await std::move(alreadyStopped)) {
    // Gives the summary the first stop stored, or an empty one while that stop is still under way.
    auto summary = m_queue->run([self] { return self->m_finalSummary.value_or(CaptureSummary{}); });
    co_return co_await std::move(summary);
  }
  auto stopMicrophone = m_mic->stop();
  const CaptureSummary micSummary = co_await std::move(stopMicrophone);
  // Awaited before the merge, which finishes m_warnings; the microphone's last warnings must be
  // pushed before that.
  if (m_micWarningsTask) {
    co_await std::move(*m_micWarningsTask);
    m_micWarningsTask.reset();
  }
  auto merge = m_queue->run([self, micSummary, mark] {
    // The order matters. Stopping the tap delivers the fragments already played, which still need
    // the open track and the handler; finishTrack() then closes the track and reports its losses,
    // which noteSystemTrack() turns into text before the summaries are merged.
    self->m_tap->stop();
    self->m_filling = false;
    if (const std::int64_t lost = self->m_timeline->finishTrack(Track::system).lostToMemory; lost > 0)
      (void)self->m_systemLostFrames.add(static_cast<std::size_t>(lost));
    // Uses the stop mark rather than the present time, so the wait for the microphone does not
    // count towards the silent stretch.
    self->noteSystemTrack(mark);
    self->m_finalSummary = self->mergeSummary(micSummary);
    return *self->m_finalSummary;
  });
  co_return co_await std::move(merge);
}

} // namespace tov
