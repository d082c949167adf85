/*
 * Takes a recording from start to stop through a chain of phases, as coroutines. A start opens a
 * capture or reuses the monitoring one, creates the meeting row and attaches a RecorderHub to the
 * router that feeds it; the stop ends the capture, detaches and finishes the hub and marks the
 * meeting finishing. Store writes that fail at the stop are queued for retryAfterStops(). The
 * session may be destroyed while a coroutine is suspended, so a QPointer is checked after an await
 * before members are touched again.
 */
#include "TovEngine/Recording/RecordingSession.h"

#include "TovAudio/CaptureError.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Meeting/ChunkPlanner.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingFolder.h"
#include "TovEngine/StoreFailureText.h"
#include "TovEngine/Recording/BufferRouter.h"
#include "TovEngine/Recording/FailureText.h"
#include "TovEngine/Recording/LeftoverChunks.h"
#include "TovEngine/Recording/RecorderHub.h"
#include "TovEngine/Recording/SleepInhibitor.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingDraft.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace tov {

using namespace std::chrono_literals;

namespace {

// Used by retryAfterStops() when the dependencies give no delays: pauses of 1, 5 and 30 s, then
// 120 s each time.
std::vector<std::chrono::milliseconds> finishingRetryDelays() {
  return {1s, 5s, 30s, 120s};
}

} // namespace

RecordingSession::RecordingSession(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)),
      m_router(std::make_shared<BufferRouter>()) {
  qRegisterMetaType<RecordingPhase>();
}

RecordingSession::~RecordingSession() {
  invalidateCapture();
}

qint64 RecordingSession::recordedMs() const {
  // The router's live length wins; without one, the length stored by the last stop stands.
  if (const auto live = m_router->recordedMs())
    return *live;
  return m_completedRecordedMs;
}

QString RecordingSession::defaultMeetingTitle(const QDateTime& date) {
  // The C locale keeps the digits and layout the same for every user; only the time zone is the
  // system's.
  const QString text = QLocale::c().toString(date.toTimeZone(QTimeZone::systemTimeZone()),
                                             QStringLiteral("yyyy-MM-dd HH:mm"));
  return localized("会议 %@", text);
}

CaptureError RecordingSession::captureUnavailable() {
  return CaptureError::deviceUnavailable(localized("音频设备配置不可用，请稍后重试。"));
}

// ---- Start monitoring, start recording ----

bool RecordingSession::acceptsStart() const {
  // Monitoring passes this test, so a recording, or monitoring in another mode, can take over from
  // it.
  return !m_phase.isBusy();
}

QCoro::Task<void> RecordingSession::startMonitoring(CaptureMode mode) {
  if (!acceptsStart())
    co_return;
  const QPointer<RecordingSession> self(this);
  setStorageFull(false);
  // The phase turns busy before the first await, so a second start arriving during the waits below
  // is turned away by acceptsStart().
  setPhase(RecordingPhase::starting(mode));
  co_await stopCapture();
  if (!self)
    co_return;
  std::exception_ptr failure;
  try {
    co_await startCapture(mode);
  } catch (...) {
    failure = std::current_exception();
  }
  // Checked before the outcome is looked at, since setPhase() touches the session on success and
  // failure alike.
  if (!self)
    co_return;
  setPhase(failure ? RecordingPhase::failed(failureText(failure))
                   : RecordingPhase::monitoring(mode));
}

QCoro::Task<void> RecordingSession::startRecording(CaptureMode mode, QString providerConfigID,
                                                   ProviderCapabilities capabilities,
                                                   bool outlineEnabled, QString projectID,
                                                   bool useLibrary) {
  if (!acceptsStart())
    co_return;
  const QPointer<RecordingSession> self(this);
  setStorageFull(false);
  // Read before setPhase() overwrites the phase. Only monitoring in the same mode is reused; any
  // other capture is stopped and a new one started.
  const bool reuses = m_phase == RecordingPhase::monitoring(mode) && m_capture != nullptr;
  setPhase(RecordingPhase::starting(mode));
  if (!reuses) {
    co_await stopCapture();
    if (!self)
      co_return;
    std::exception_ptr failure;
    try {
      co_await startCapture(mode);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self)
      co_return;
    if (failure) {
      setPhase(RecordingPhase::failed(failureText(failure)));
      co_return;
    }
  }
  // A capture already marked as faulted skips the recording start and goes straight to the
  // teardown below.
  if (!m_captureFaulted) {
    // The recording begins now, on every track at once: the capture hands over what its
    // timeline places from this moment on, and the router keeps it until the hub is there.
    // What the level meter's capture ran into before this is not the recording's to report.
    // The capture's thread may be busy reconnecting: the window is not held meanwhile, and a
    // failure the capture reports during this wait fails the start like one reported before,
    // as does a capture that ended meanwhile (its streams are finished).
    const std::shared_ptr<AudioCapture> capture = m_capture;
    // hold() has to come first: buffers may arrive as soon as the capture begins, while the hub is
    // attached only in createRecording().
    m_router->hold();
    co_await capture->beginRecording();
    if (!self)
      co_return;
    // m_capture may have been replaced or cleared during the await; the local pointer keeps the
    // awaited capture alive for this comparison.
    if (m_capture != capture || capture->levels()->isFinished())
      m_captureFaulted = true;
  }
  if (m_captureFaulted) {
    co_await stopCapture();
    if (!self)
      co_return;
    setPhase(RecordingPhase::failed(captureUnavailable().message()));
    co_return;
  }
  co_await createRecording(mode, providerConfigID, capabilities, outlineEnabled, projectID,
                           useLibrary);
}

QCoro::Task<void> RecordingSession::createRecording(CaptureMode mode,
                                                    const QString& providerConfigID,
                                                    const ProviderCapabilities& capabilities,
                                                    bool outlineEnabled,
                                                    const QString& projectID, bool useLibrary) {
  const QPointer<RecordingSession> self(this);
  // One reading of the clock serves the title, the meeting row and the phase, so the three agree.
  const QDateTime startedAt = m_dependencies.now();
  MeetingDraft draft;
  draft.title = defaultMeetingTitle(startedAt);
  draft.captureMode = mode;
  draft.providerConfigID = providerConfigID;
  draft.outlineEnabled = outlineEnabled;
  draft.projectID = projectID;
  draft.useLibrary = useLibrary;
  MeetingRecord meeting;
  // co_await is not allowed inside a catch handler, so the exception is carried out to where
  // stopCapture() can be awaited.
  std::exception_ptr failure;
  try {
    meeting = m_dependencies.database->createMeeting(draft, startedAt);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await stopCapture();
    if (!self)
      co_return;
    setPhase(RecordingPhase::failed(
        localized("无法创建会议记录：%@。", storeFailureText(failure, m_dependencies.rootDirectory))));
    co_return;
  }

  const QString meetingID = meeting.id;
  // Both run on a capture thread with the router's and hub's locks held: only post.
  auto onError = [self, meetingID](const QString& message) {
    // By the time the posted call runs, this recording may have ended or another begun; the
    // meeting id is compared so that an old warning does not land on a new recording.
    QMetaObject::invokeMethod(
        self.data(),
        [self, meetingID, message] {
          if (self && self->m_phase.isRecordingOf(meetingID))
            self->setCaptureWarning(message);
        },
        Qt::QueuedConnection);
  };
  auto onStorageFull = [self, meetingID] {
    QMetaObject::invokeMethod(
        self.data(),
        [self, meetingID] {
          if (self && self->m_phase.isRecordingOf(meetingID))
            self->setStorageFull(true);
        },
        Qt::QueuedConnection);
  };

  // Clears what the previous recording left behind before the phase announces the new one.
  setCompletedRecordedMs(0);
  m_accumulatedSummary = {};
  m_unregisteredChunks.clear();
  setSuspended(false);
  setPaused(false);

  RecorderHub::Dependencies hub;
  hub.database = m_dependencies.database;
  hub.rootDirectory = m_dependencies.rootDirectory;
  hub.meetingID = meetingID;
  hub.chunkFormat = capabilities.preferredFormat;
  hub.chunkDurationSeconds =
      ChunkPlanner::chunkDuration(capabilities, ChunkPlanner::preferredDuration).count();
  hub.fullTrackEncoding = m_dependencies.fullTrackEncoding;
  hub.now = m_dependencies.now;
  hub.onChunkRegistered = m_dependencies.onChunkRegistered;
  hub.onError = std::move(onError);
  hub.onStorageFull = std::move(onStorageFull);
  // The same setting paces retryAfterStops(). When it is empty, the row writer and that loop each
  // fall back to their own defaults.
  hub.chunkRowRetryDelays = m_dependencies.retryDelays;
  // No await lies between createMeeting() and the phase change below, so a stop cannot come in
  // while the meeting has a row but no hub.
  m_router->attach(RecorderHub::make(std::move(hub)));

  // An error raised since attach() was only posted, so it is handled after this line, when
  // isRecordingOf() already holds.
  setPhase(RecordingPhase::recording(meetingID, mode, startedAt));
  if (m_dependencies.sleepInhibitor)
    m_dependencies.sleepInhibitor->acquire(localized("正在录音"));
  qCInfo(engineLog) << "recording meeting" << meetingID;
}

// ---- Stop ----

QCoro::Task<std::optional<CaptureSummary>> RecordingSession::stopRecording() {
  const QPointer<RecordingSession> self(this);
  // While starting or stopping, another coroutine is in charge of the capture, so this call leaves
  // without a summary. With nothing being recorded, only the capture is stopped; that also takes a
  // failed phase back to idle.
  switch (m_phase.kind) {
  case RecordingPhase::Kind::starting:
  case RecordingPhase::Kind::stopping:
    co_return std::nullopt;
  case RecordingPhase::Kind::monitoring:
  case RecordingPhase::Kind::failed:
  case RecordingPhase::Kind::idle:
    co_await stopCapture();
    if (!self)
      co_return std::nullopt;
    setPhase(RecordingPhase::idle());
    co_return std::nullopt;
  case RecordingPhase::Kind::recording:
    break;
  }
  // Copied because setPhase() replaces the phase and its meeting id.
  const QString meetingID = m_phase.meetingID;
  setPhase(RecordingPhase::stopping());
  ++m_captureGeneration;

  co_await settleSuspension();
  if (!self)
    co_return std::nullopt;
  if (m_resumptionTask) {
    // A copy, since the member may be reset or replaced during the await; the id comparison
    // afterwards keeps a newer resumption from being cleared. A failure of the task is ignored, as
    // the stop goes on either way.
    const Resumption resumption = *m_resumptionTask;
    try {
      co_await resumption.task;
    } catch (...) {
    }
    if (!self)
      co_return std::nullopt;
    if (m_resumptionTask && m_resumptionTask->id == resumption.id)
      m_resumptionTask.reset();
  }
  // No declarations in conditions around an await: g++ 12 destroys them on the wrong frame.
  const std::shared_ptr<AudioCapture> capture = m_capture;
  CaptureSummary stopped;
  if (capture)
    stopped = co_await capture->stop();
  if (!self)
    co_return std::nullopt;
  accumulateSummary(stopped);

  // From here on no await: nothing else runs until the phase is idle.
  CaptureSummary result = m_accumulatedSummary;
  m_capture.reset();
  invalidateCapture();
  // Detached before it is finished, so the router no longer feeds a hub that is closing its files.
  const std::shared_ptr<RecorderHub> hub = m_router->detach();
  if (hub) {
    // With AAC the merge is left to scheduleAudioFinalization(), so the stop does not block on it.
    const bool deferMerge = m_dependencies.fullTrackEncoding == FullTrackEncoding::aac;
    const QStringList hubErrors = hub->finish(deferMerge);
    result.errors.append(hubErrors);
    // The hub's own notice is posted and then dropped if the phase has left recording, so a disk
    // that filled up during the stop is picked up here.
    if (!m_storageFull && hub->encounteredStorageFull())
      setStorageFull(true);
    // Once the hub is gone, recordedMs() falls back to this value.
    setCompletedRecordedMs(hub->recordedMs());
    m_unregisteredChunks = hub->unregisteredChunks();
    if (!m_unregisteredChunks.empty() && !m_dependencies.database->isDamaged()) {
      // Kept by meeting, so the leftovers of several stopped recordings can wait side by side.
      QStringList& leftovers = m_leftoversToRegister[meetingID];
      for (const ChunkFile& chunk : m_unregisteredChunks)
        leftovers.append(chunk.relativePath);
    }
    if (deferMerge)
      scheduleAudioFinalization(meetingID);
  }
  // A damaged store takes no mark now or later: the next start finds it damaged.
  if (!markFinishing(meetingID) && !m_dependencies.database->isDamaged()) {
    // Mended: a failed mark no longer leaves the meeting recording for the rest of the run
    // behind a summary that says all went well.
    result.errors.append(localized("会议未能标记为录音结束，稍后将自动重试。"));
    m_meetingsToMarkFinishing.append(meetingID);
  }
  m_stoppedMeetings.insert(meetingID);
  Q_EMIT finishingMarksChanged();
  // Not awaited: the loop runs on in the background, over later recordings too, while this stop
  // returns its result.
  if (!m_meetingsToMarkFinishing.isEmpty() || !m_leftoversToRegister.isEmpty())
    retryAfterStops();
  // After a deferred merge the last chunk rows notified nobody; this call makes up for it, once
  // the mark has been tried.
  if (m_dependencies.onChunkRegistered)
    m_dependencies.onChunkRegistered();
  if (m_dependencies.sleepInhibitor)
    m_dependencies.sleepInhibitor->release();
  setLevels({});
  setCaptureWarning({});
  setSuspended(false);
  setPaused(false);
  // Idle comes last: until then acceptsStart() refuses, so a slot run by one of the signals above
  // cannot start a recording in the middle of the teardown.
  setPhase(RecordingPhase::idle());
  co_return result;
}

// Reports failure as false instead of throwing, so that the stop and the retry loop can both keep
// the meeting for another attempt.
bool RecordingSession::markFinishing(const QString& meetingID) {
  try {
    (void)m_dependencies.database->markMeetingFinishing(meetingID, m_dependencies.now());
    return true;
  } catch (const std::exception& e) {
    qCWarning(engineLog) << "meeting" << meetingID << "not marked finishing:" << e.what();
    return false;
  }
}

// True means nothing is left to retry, not that a row was added: each path has a row or its file
// is gone, or the meeting itself is no longer in the store.
bool RecordingSession::registerLeftovers(const QString& meetingID,
                                         const QStringList& relativePaths) {
  try {
    if (registerLeftoverChunksOf(*m_dependencies.database, m_dependencies.rootDirectory, meetingID,
                                 m_dependencies.now()) > 0 &&
        m_dependencies.onChunkRegistered)
      m_dependencies.onChunkRegistered();
    // The count above does not tell which chunks were skipped, so the rows are read again. With
    // one file removed as empty and one registered the count is 1, yet both paths are settled.
    const std::optional<MeetingSnapshot> snapshot =
        m_dependencies.database->fetchMeetingSnapshot(meetingID);
    if (!snapshot)
      return true;
    const QDir root(m_dependencies.rootDirectory);
    return std::all_of(relativePaths.begin(), relativePaths.end(), [&](const QString& path) {
      return !QFileInfo::exists(root.filePath(path)) ||
             std::any_of(snapshot->chunks.begin(), snapshot->chunks.end(),
                         [&](const AudioChunkRecord& chunk) { return chunk.relativePath == path; });
    });
  } catch (const std::exception& e) {
    qCWarning(engineLog) << "the leftover chunks of meeting" << meetingID << "not registered:" << e.what();
    return false;
  }
}

QCoro::Task<void> RecordingSession::retryAfterStops() {
  // One loop serves all stops: it reads both collections afresh each round, so a later stop only
  // adds its entries.
  if (m_isRetryingFinishingMarks)
    co_return;
  m_isRetryingFinishingMarks = true;
  const QPointer<RecordingSession> self(this);
  const auto delays =
      m_dependencies.retryDelays.empty() ? finishingRetryDelays() : m_dependencies.retryDelays;
  // The last pause repeats for as long as a mark fails: a meeting must not stay recording
  // for the rest of the run once the store takes writes again, nor its kept audio wait for
  // the next start.
  for (std::size_t attempt = 0;; ++attempt) {
    // With four delays, attempts 0 to 3 use them in turn and attempt 4 uses index 3 again. The
    // list needs at least one entry, or size() - 1 would wrap around.
    co_await sleepFor(delays[std::min(attempt, delays.size() - 1)], CancelToken());
    if (!self)
      co_return;
    if (m_dependencies.database->isDamaged())
      break;
    QStringList stillFailing;
    for (const QString& meetingID : std::as_const(m_meetingsToMarkFinishing)) {
      if (!markFinishing(meetingID))
        stillFailing.append(meetingID);
      else if (m_dependencies.onChunkRegistered)
        m_dependencies.onChunkRegistered();
    }
    // The new list keeps the order of the old one, so they differ just when a mark went through;
    // otherwise no signal is sent.
    if (stillFailing != m_meetingsToMarkFinishing) {
      m_meetingsToMarkFinishing = stillFailing;
      Q_EMIT finishingMarksChanged();
    }
    // A chunk is registered only beside a stopped meeting.
    for (auto it = m_leftoversToRegister.begin(); it != m_leftoversToRegister.end();) {
      // A meeting whose mark still fails keeps its leftovers for a later round. erase() returns
      // the next entry, so the iterator advances only past kept ones.
      if (!m_meetingsToMarkFinishing.contains(it.key()) && registerLeftovers(it.key(), it.value()))
        it = m_leftoversToRegister.erase(it);
      else
        ++it;
    }
    if (m_meetingsToMarkFinishing.isEmpty() && m_leftoversToRegister.isEmpty())
      break;
  }
  // Both breaks lead here; without the reset, no later stop could start the loop again.
  m_isRetryingFinishingMarks = false;
}

// Adds to the totals instead of replacing them: 100 buffers on a track and then 50 give 150. A
// track not seen before starts at zero.
void RecordingSession::accumulateSummary(const CaptureSummary& summary) {
  m_accumulatedSummary.errors.append(summary.errors);
  for (const auto& [track, count] : summary.buffersReceived)
    m_accumulatedSummary.buffersReceived[track] += count;
  for (const auto& [track, count] : summary.conversionFailures)
    m_accumulatedSummary.conversionFailures[track] += count;
}

// ---- Problem report and finalisation ----

std::optional<QString> RecordingSession::recordingProblemText(const CaptureSummary& summary) {
  QStringList errors;
  const QString fullStop = localized("。");
  // Works on copies, so the summary keeps its texts. Errors "A。" and "B." end up joined as "A；B";
  // one made of full stops alone disappears.
  for (QString text : summary.errors) {
    // Each is a clause of the one sentence, which has its own full stop.
    while (text.endsWith(fullStop) || text.endsWith(u'.'))
      text.chop(1);
    if (!text.isEmpty())
      errors.append(text);
  }
  if (errors.isEmpty())
    return std::nullopt;
  return localized("录音过程中出现问题：%@。已录下的内容已保存。", errors.join(localized("；")));
}

void RecordingSession::scheduleAudioFinalization(const QString& meetingID) {
  // A finished task stays in the map too, so a meeting is merged once and its result can still be
  // awaited later.
  if (m_audioFinalizations.contains(meetingID))
    return;
  const QString folder = QDir(m_dependencies.rootDirectory)
                             .filePath(MeetingFolder(m_dependencies.rootDirectory, meetingID)
                                           .relativePath());
  // Made on first use and then shared by the merges of later meetings.
  if (!m_finalizer)
    m_finalizer = makeActor<Actor>(QStringLiteral("audio-finalization"));
  Actor* finalizer = m_finalizer.get();
  const FinalizeAudio finalize = m_dependencies.finalizeAudio;
  // The lambda captures nothing on purpose: captures would live in the lambda object, which is
  // gone when the coroutine resumes, while parameters are copied into the coroutine's frame.
  auto task = [](Actor* actor, FinalizeAudio finalizeAudio,
                 QString meetingFolder) -> QCoro::Task<QStringList> {
    // Named here: g++ 12 mishandles a temporary of this kind inside the co_await operand.
    auto work = [finalizeAudio, meetingFolder] {
      // Without a finalizer nothing is merged and the task counts as a success.
      if (finalizeAudio)
        finalizeAudio(meetingFolder);
    };
    std::exception_ptr failure;
    try {
      co_await actor->call(std::move(work));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure)
      co_return QStringList{};
    // The failure becomes a text in the result, so whoever awaits the task gets a list and no
    // exception.
    co_return QStringList{localized("整轨合并失败：%@", failureText(failure))};
  };
  m_audioFinalizations.insert(meetingID,
                              SharedTask<QStringList>(task(finalizer, finalize, folder)));
}

QCoro::Task<QStringList> RecordingSession::awaitAudioFinalization(QString meetingID) {
  const auto found = m_audioFinalizations.constFind(meetingID);
  // A meeting with no scheduled merge gives the same empty list as a merge without errors.
  if (found == m_audioFinalizations.constEnd())
    co_return QStringList{};
  // Copied out, because a merge scheduled during the await may change the map and invalidate the
  // iterator.
  const SharedTask<QStringList> task = *found;
  co_return co_await task;
}

// ---- Observable properties ----

template <typename T>
void RecordingSession::assign(T& member, T value, void (RecordingSession::*changed)()) {
  // Setting an equal value emits nothing; for phases, RecordingPhase's own operator== decides what
  // counts as equal.
  if (member == value)
    return;
  // Stored before the signal, so a slot that reads the property sees the new value.
  member = std::move(value);
  Q_EMIT(this->*changed)();
}

void RecordingSession::setPhase(RecordingPhase phase) {
  assign(m_phase, std::move(phase), &RecordingSession::phaseChanged);
}

void RecordingSession::setSuspended(bool suspended) {
  assign(m_isSuspended, suspended, &RecordingSession::isSuspendedChanged);
}

void RecordingSession::setPaused(bool paused) {
  assign(m_isPaused, paused, &RecordingSession::isPausedChanged);
}

void RecordingSession::setCompletedRecordedMs(qint64 milliseconds) {
  assign(m_completedRecordedMs, milliseconds, &RecordingSession::completedRecordedMsChanged);
}

void RecordingSession::setLevels(AudioLevels levels) {
  assign(m_levels, std::move(levels), &RecordingSession::levelsChanged);
}

void RecordingSession::setCaptureWarning(QString warning) {
  assign(m_captureWarning, std::move(warning), &RecordingSession::captureWarningChanged);
}

void RecordingSession::setStorageFull(bool full) {
  assign(m_storageFull, full, &RecordingSession::storageFullChanged);
}

} // namespace tov
