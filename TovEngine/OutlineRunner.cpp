/*
 * Runs outline work for meetings as a queue of jobs, one at a time, on the runner's thread. The
 * entry operations check the meeting in the database and pass a job to enqueue(), startNext()
 * launches the first one, and runJob() leads it into a live pass or a drain. Both go through
 * runRound(), which plans a batch, asks the model and saves the outline. Live passes keep
 * themselves going by queueing a successor or setting a wake-up, while a drain loops over batches.
 * The jobs share a per-meeting Runtime, which holds back-off times, stops and the pending wake-up
 * and is lost at exit, unlike the stored outline.
 */
#include "TovEngine/OutlineRunner.h"

#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/Knowledge/VocabularyReference.h"
#include "TovCore/LLM/LLMCallDriver.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovCore/Outline/OutlineEngine.h"
#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineSchedule.h"
#include "TovCore/Outline/OutlineSelector.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingBoundLLMProvider.h"
#include "TovEngine/ModelCall.h"
#include "TovEngine/OutlineSourceLoader.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"

#include <algorithm>
#include <utility>

namespace tov {

namespace {

QString noModelConfigured() { return localized("未配置大模型服务，请在设置中添加"); }

// Interruptions still pending count as work left even when each segment is covered: 40 of 40
// segments with one pending interruption is still unfinished.
bool hasLeft(const OutlineCoverage& coverage) {
  return coverage.total - coverage.covered > 0 || coverage.pendingInterruptions > 0;
}

} // namespace

// The scheduling state of one meeting; see the runner's class comment.
struct OutlineRunner::Runtime {
  std::int64_t failures = 0;  // consecutive failed live rounds
  // Set after a failed live round and cleared by a successful one. A drain's failures do not touch
  // it, nor the failure count.
  std::optional<QDateTime> nextAllowedAt;
  std::optional<QDateTime> lastSuccessAt;
  // Model answers refused in a row for not showing the new content. The count goes to
  // OutlineEngine::apply() with the next answer and returns to zero once an outline is saved or a
  // drain resets it.
  int noChangeStrikes = 0;
  // While set, new segments and completed meetings queue nothing. Of the entry operations, only
  // requestDrain() clears it.
  std::optional<QString> stopped;  // why automatic work has stopped
  std::optional<CancelToken> wake;  // cancels the pending wake-up
  // Names the wake-up that owns the slot, so that a replaced sleeper that ends late can be told
  // from the current one.
  std::optional<QUuid> wakeToken;
  // Batches a drain had finished when it gave way to live passes. The resumed drain counts on from
  // here, so yielding does not extend its batch limit.
  std::optional<std::int64_t> yieldedDrainBatches;
};

// The end of one model round.
struct OutlineRunner::RoundResult {
  // Failed means the round may be tried again later; stopped ends the automatic work of the
  // meeting until the user asks for a drain. A round is cancelled when its token fired or the
  // meeting went away during the model call.
  enum class Kind { succeeded, failed, stopped, nothingToDo, cancelled };
  Kind kind = Kind::nothingToDo;
  bool hasRemaining = false;         // succeeded
  QString message;                   // failed, stopped
  std::optional<double> retryAfter;  // failed: the service's delay

  static RoundResult succeeded(bool hasRemaining) { return {Kind::succeeded, hasRemaining, {}, {}}; }
  static RoundResult failed(QString message, std::optional<double> retryAfter = std::nullopt) {
    return {Kind::failed, false, std::move(message), retryAfter};
  }
  static RoundResult stopped(QString message) { return {Kind::stopped, false, std::move(message), {}}; }
  static RoundResult nothingToDo() { return {Kind::nothingToDo, false, {}, {}}; }
  static RoundResult cancelled() { return {Kind::cancelled, false, {}, {}}; }
};

OutlineRunner::OutlineRunner(Services services)
    : m_services(std::move(services)), m_activity(std::make_shared<ActivityStream>()) {
  if (!m_services.clock)
    m_services.clock = &MonotonicClock::steady();
}

OutlineRunner::~OutlineRunner() = default;

// Creates the state on first use. The hash holds shared pointers, so the returned reference stays
// valid when another meeting's entry is added and the hash is rearranged. Callers that only want
// to look use constFind() and create nothing.
OutlineRunner::Runtime& OutlineRunner::runtime(const QString& meetingID) {
  std::shared_ptr<Runtime>& slot = m_runtimes[meetingID];
  if (!slot)
    slot = std::make_shared<Runtime>();
  return *slot;
}

// An empty activity tells the reader that nothing is in progress for the meeting any more, so each
// way out of a job that has published one must publish an empty one too, unless the runner shuts
// down or the meeting is gone.
void OutlineRunner::publish(const QString& meetingID, std::optional<OutlineActivity> activity) {
  m_activity->push(OutlineActivityUpdate{meetingID, std::move(activity)});
}

// A failed write is logged and dropped, so a job's course does not depend on its status having
// been stored.
void OutlineRunner::storeStatus(const QString& meetingID, OutlineStatus status,
                                const QString& lastError) const {
  try {
    m_services.database->setOutlineStatus(meetingID, status, lastError, m_services.now());
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot store the status of" << meetingID << ":"
                         << error.what();
  }
}

// Only running and draining are turned into partial. A complete outline stays complete, and a
// partial one keeps its stored error text.
void OutlineRunner::settleCancelledStatus(const QString& meetingID) const {
  std::optional<StoredOutline> stored;
  try {
    stored = m_services.database->fetchStoredOutline(meetingID);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot read the outline of" << meetingID << ":"
                         << error.what();
    return;
  }
  if (stored && (stored->status == OutlineStatus::running || stored->status == OutlineStatus::draining))
    storeStatus(meetingID, OutlineStatus::partial, {});
}

// A failed read is no proof that a meeting is gone: the job goes on, and its own reads
// decide (a failed snapshot read is retried like a failed call).
bool OutlineRunner::isMeetingGone(const QString& meetingID) const {
  try {
    const std::optional<MeetingRecord> meeting = m_services.database->fetchMeeting(meetingID);
    return !meeting || meeting->deletedAt;
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot read meeting" << meetingID << ":" << error.what();
    return false;
  }
}

// ---- Entry operations ----
// The operations hand their work to call() and return its task: a lambda made inside an
// awaited expression is destroyed twice by g++ 12.

QCoro::Task<void> OutlineRunner::segmentsAdded(QString meetingID) {
  return call([this, meetingID = std::move(meetingID)] {
    std::optional<MeetingRecord> meeting;
    try {
      meeting = m_services.database->fetchMeeting(meetingID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "outline: cannot read meeting" << meetingID << ":" << error.what();
      return;
    }
    // Imported meetings get no live passes, but meetingsCompleted() still drains them.
    if (!meeting || meeting->deletedAt || !meeting->outlineEnabled ||
        meeting->source == MeetingSource::import)
      return;
    // Looked up without runtime(), so a meeting without scheduling state does not gain one here.
    // No state means no stop.
    const auto found = m_runtimes.constFind(meetingID);
    if (found == m_runtimes.constEnd() || !(*found)->stopped)
      (void)enqueue(Job{Job::Kind::live, meetingID});
  });
}

QCoro::Task<void> OutlineRunner::meetingsCompleted(QStringList meetingIDs) {
  return call([this, meetingIDs = std::move(meetingIDs)] {
    for (const QString& meetingID : meetingIDs) {
      std::optional<MeetingRecord> meeting;
      try {
        meeting = m_services.database->fetchMeeting(meetingID);
      } catch (const std::exception& error) {
        qCWarning(engineLog) << "outline: cannot read meeting" << meetingID << ":" << error.what();
        // One unreadable meeting does not keep the rest of the list from being queued.
        continue;
      }
      if (!meeting || meeting->deletedAt || !meeting->outlineEnabled)
        continue;
      const auto found = m_runtimes.constFind(meetingID);
      if (found != m_runtimes.constEnd() && (*found)->stopped)
        continue;
      // The drain covers what a waiting live retry would have done, so its wake-up is dropped.
      clearWake(meetingID);
      (void)enqueue(Job{Job::Kind::drain, meetingID, false, false});
    }
  });
}

QCoro::Task<std::optional<QString>> OutlineRunner::requestDrain(QString meetingID, bool reset) {
  return call([this, meetingID = std::move(meetingID), reset]() -> std::optional<QString> {
    std::optional<MeetingSnapshot> snapshot;
    try {
      // A failed read leaves the snapshot empty and is answered like a missing meeting.
      snapshot = m_services.database->fetchMeetingSnapshot(meetingID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "outline: cannot read meeting" << meetingID << ":" << error.what();
    }
    if (!snapshot || snapshot->meeting.deletedAt)
      return meetingNotFoundText();
    // Coverage is measured against an empty processed set, so this asks whether there is any
    // transcript at all, not whether some is left. A fully covered meeting therefore passes and
    // can be rebuilt with reset.
    if (OutlineSelector::coverage(OutlineSourceLoader::segments(*snapshot), {}).total < 1)
      return localized("这场会议没有可整理的转写内容");
    // The rounds of a manual drain use the default configuration, so its absence is told to the
    // user here rather than stored later as a stop.
    if (!m_services.defaultConfigID())
      return noModelConfigured();
    // The mark goes before the drain is queued: the drain may run up to a stop of its own
    // inside enqueue, and that stop must stand until the user asks again.
    const std::shared_ptr<Runtime> runtime = m_runtimes.value(meetingID);
    // Kept so that a refused request leaves the meeting stopped as it was. Without the restore,
    // asking in vain would quietly switch automatic work back on.
    std::optional<QString> formerStop;
    if (runtime)
      formerStop = std::exchange(runtime->stopped, std::nullopt);
    if (!enqueue(Job{Job::Kind::drain, meetingID, reset, true})) {
      if (runtime)
        runtime->stopped = std::move(formerStop);
      return localized("这场会议的大纲正在整理中");
    }
    return std::nullopt;
  });
}

// Works in a fixed order: waiting jobs and the wake-up go first, then the running job's token
// fires. The job's end calls startNext(), which then finds nothing of this meeting left to start.
// No stop is recorded, so later segments can begin live work again.
QCoro::Task<void> OutlineRunner::cancel(QString meetingID) {
  return call([this, meetingID = std::move(meetingID)] {
    const bool runsHere = m_current && m_current->job.meetingID == meetingID;
    const auto found = m_runtimes.constFind(meetingID);
    const bool yielded =
        runsHere && found != m_runtimes.constEnd() && (*found)->yieldedDrainBatches.has_value();
    const bool drainWaits = std::any_of(m_pending.begin(), m_pending.end(), [&](const Job& job) {
      return job.meetingID == meetingID && job.kind == Job::Kind::drain;
    });
    // A waiting drain has no coroutine of its own to settle the status, so it is done here. When
    // another job of the meeting is running and no yielded drain is noted, that job's end does it
    // instead.
    if (drainWaits && !(runsHere && !yielded)) {
      storeStatus(meetingID, OutlineStatus::partial, {});
      publish(meetingID, std::nullopt);
    }
    m_pending.removeIf([&](const Job& job) { return job.meetingID == meetingID; });
    if (found != m_runtimes.constEnd())
      (*found)->yieldedDrainBatches.reset();
    clearWake(meetingID);
    if (runsHere) {
      m_current->token.cancel();  // the job's own end settles its status
    } else {
      // No job is left behind the meeting's outline: it must not read as still at work.
      settleCancelledStatus(meetingID);
    }
  });
}

QCoro::Task<void> OutlineRunner::resumeDrains() {
  return call([this] {
    QStringList meetingIDs;
    try {
      meetingIDs = m_services.database->fetchMeetingsNeedingOutline();
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "outline: cannot read the unfinished outlines:" << error.what();
      return;
    }
    // Stops need no check here, since runDrain() turns away an automatic drain of a stopped
    // meeting.
    for (const QString& meetingID : meetingIDs)
      (void)enqueue(Job{Job::Kind::drain, meetingID, false, false});
  });
}

// ---- The queue ----

bool OutlineRunner::enqueue(const Job& job) {
  if (isMeetingGone(job.meetingID))
    return false;
  if (m_current && m_current->job.meetingID == job.meetingID &&
      m_current->job.kind == Job::Kind::drain)
    return false;
  const auto same = std::find_if(m_pending.begin(), m_pending.end(), [&](const Job& pending) {
    return pending.meetingID == job.meetingID;
  });
  if (same != m_pending.end()) {
    // A waiting live pass gives way only to a drain, and a waiting drain absorbs both kinds of
    // request.
    if (job.kind == Job::Kind::live || same->kind == Job::Kind::drain)
      return false;
    *same = job;  // the drain takes the waiting live pass's place
    // No start is needed: as a job was already waiting, either another one runs or a queued
    // startNext() is on its way.
    return true;
  }
  if (job.kind == Job::Kind::live) {
    const auto firstDrain = std::find_if(m_pending.begin(), m_pending.end(), [](const Job& pending) {
      return pending.kind == Job::Kind::drain;
    });
    // Live passes go before the drains but after earlier live passes: with live A, drain B and
    // drain C waiting, live D gives A, D, B, C.
    m_pending.insert(firstDrain, job);
  } else {
    m_pending.append(job);
  }
  startNext();
  return true;
}

void OutlineRunner::startNext() {
  if (m_current || m_pending.isEmpty() || cancelToken().isCancelled())
    return;
  Job job = m_pending.takeFirst();
  // A child token lets cancel() end this job alone, while the runner's shutdown still reaches it
  // through the parent.
  const CancelToken token = cancelToken().child();
  // Must be set before runJob() is called. The coroutine starts at once and may finish without
  // suspending; it clears m_current at its end, and setting it afterwards would block the queue
  // for good.
  m_current = Current{job, token};
  launch(runJob(std::move(job), token));
}

QCoro::Task<void> OutlineRunner::runJob(Job job, CancelToken token) {
  // The meeting may have been deleted while the job waited.
  if (!isMeetingGone(job.meetingID)) {
    switch (job.kind) {
    case Job::Kind::drain:
      co_await runDrain(job.meetingID, job.reset, job.manual, token);
      break;
    case Job::Kind::live:
      co_await runLive(job.meetingID, token);
      // A drain settles its own status, a cancelled live pass does not. At shutdown the status is
      // left as stored.
      if (token.isCancelled() && !cancelToken().isCancelled())
        settleCancelledStatus(job.meetingID);
      break;
    }
  }
  // Cleared before the next start is queued. If enqueue() starts a job in between, the queued call
  // finds m_current set and does nothing.
  m_current.reset();
  // Queued, so that passes that end without waiting do not nest one in another.
  QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
}

// ---- Live passes ----

QCoro::Task<void> OutlineRunner::runLive(QString meetingID, CancelToken token) {
  if (runtime(meetingID).stopped)
    co_return;
  std::optional<MeetingSnapshot> snapshot;
  try {
    snapshot = m_services.database->fetchMeetingSnapshot(meetingID);
  } catch (const std::exception& error) {
    // A busy database must not end the live outline for good: back off as for a failed
    // call, and try again.
    qCWarning(engineLog) << "outline: cannot read meeting" << meetingID << ":" << error.what();
    applyRunResult(meetingID, RoundResult::failed(localized("读取会议内容失败")));
    // The retry waits on a wake-up instead of a queued pass, because a new pass would repeat the
    // failing read before it came to look at nextAllowedAt.
    if (const std::optional<QDateTime> retryAt = runtime(meetingID).nextAllowedAt)
      scheduleWake(meetingID, *retryAt);
    co_return;
  }
  if (!snapshot || snapshot->meeting.deletedAt || snapshot->meeting.status == MeetingStatus::completed)
    co_return;

  OutlineState state = OutlineState::empty();
  try {
    if (std::optional<StoredOutline> stored = m_services.database->fetchStoredOutline(meetingID))
      state = std::move(stored->state);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot read the outline of" << meetingID << ":"
                         << error.what();
  }
  const OutlineCoverage coverage = OutlineSelector::coverage(
      OutlineSourceLoader::segments(*snapshot), state.processedSegmentIDs);
  // An interrupted meeting whose chunks are all done or failed, or which has none, has no
  // transcription outstanding, so the rest goes to a drain. With a chunk still open, the normal
  // live decision applies.
  if (snapshot->meeting.status == MeetingStatus::interrupted && hasLeft(coverage)) {
    const bool transcribed =
        std::all_of(snapshot->chunks.begin(), snapshot->chunks.end(), [](const AudioChunkRecord& c) {
          return c.status == ChunkStatus::done || c.status == ChunkStatus::failed;
        });
    if (transcribed) {
      (void)enqueue(Job{Job::Kind::drain, meetingID, false, false});
      co_return;
    }
  }
  const Runtime& schedule = runtime(meetingID);
  // The third and fourth inputs are the work not yet covered: with 40 segments in total and 28
  // covered, 12 are pending.
  const OutlineDecision decision = OutlineSchedule::decide(
      OutlineScheduleInput{OutlineRunMode::live, !state.nodes.isEmpty(),
                           coverage.total - coverage.covered, coverage.pendingChars,
                           schedule.lastSuccessAt, schedule.nextAllowedAt, m_services.now()});
  // The coroutine frame lives through the model call, so the transcript is released first;
  // runRound() reads its own copy.
  snapshot.reset();
  switch (decision.kind()) {
  case OutlineDecision::Kind::wait:
    scheduleWake(meetingID, decision.until());
    co_return;
  case OutlineDecision::Kind::skip:
    co_return;
  case OutlineDecision::Kind::run:
    break;
  }
  QCoro::Task<RoundResult> round = runRound(meetingID, OutlineRunMode::live, false, 1, token);
  const RoundResult result = co_await std::move(round);
  if (result.kind == RoundResult::Kind::cancelled) {
    publish(meetingID, std::nullopt);
    co_return;
  }
  // A failure is turned into a back-off time here, and the pass queued next sees it through
  // nextAllowedAt when it decides. The queued pass starts after this job has ended.
  applyRunResult(meetingID, result);
  if (!runtime(meetingID).stopped)
    (void)enqueue(Job{Job::Kind::live, meetingID});
}

void OutlineRunner::applyRunResult(const QString& meetingID, const RoundResult& result) {
  const QDateTime now = m_services.now();
  Runtime& state = runtime(meetingID);
  switch (result.kind) {
  case RoundResult::Kind::succeeded:
    state.failures = 0;
    state.nextAllowedAt.reset();
    state.lastSuccessAt = now;
    publish(meetingID, std::nullopt);
    break;
  case RoundResult::Kind::failed: {
    ++state.failures;
    // The longer of the two delays wins, so a service that asks for 90 seconds is not called again
    // after a shorter back-off. A delay of 2.5 seconds becomes 2500 ms.
    const double delay =
        std::max(OutlineSchedule::retryDelay(state.failures), result.retryAfter.value_or(0.0));
    state.nextAllowedAt = now.addMSecs(static_cast<qint64>(delay * 1000));
    // The outline still counts as running, with the error beside it, because another try follows.
    storeStatus(meetingID, OutlineStatus::running, result.message);
    publish(meetingID, OutlineActivity::retrying(*state.nextAllowedAt));
    break;
  }
  case RoundResult::Kind::stopped:
    state.stopped = result.message;
    storeStatus(meetingID, OutlineStatus::partial, result.message);
    publish(meetingID, std::nullopt);
    clearWake(meetingID);
    break;
  case RoundResult::Kind::nothingToDo:
  case RoundResult::Kind::cancelled:
    publish(meetingID, std::nullopt);
    break;
  }
}

// ---- Wake-ups ----

void OutlineRunner::scheduleWake(const QString& meetingID, const QDateTime& at) {
  Runtime& state = runtime(meetingID);
  if (state.wake)
    return;  // the earlier wake-up stands
  // A time already past gives a negative difference and is raised to zero: 1500 ms ahead waits 1.5
  // seconds, 200 ms ago waits none.
  const double seconds = std::max<qint64>(0, m_services.now().msecsTo(at)) / 1000.0;
  const CancelToken token = cancelToken().child();
  const QUuid wakeToken = QUuid::createUuid();
  // Both fields are set before the launch, since handleWake() compares the token and a very short
  // sleep could end first.
  state.wake = token;
  state.wakeToken = wakeToken;
  launch(wakeAfter(meetingID, std::chrono::duration<double>(seconds), token, wakeToken));
}

// Takes its arguments by value because the coroutine outlives the caller's references. An
// exception from the sleep counts as not slept, yet handleWake() is still called so that the slot
// is freed for the next wake-up.
QCoro::Task<void> OutlineRunner::wakeAfter(QString meetingID, std::chrono::duration<double> delay,
                                           CancelToken token, QUuid wakeToken) {
  bool slept = true;
  try {
    QCoro::Task<void> sleep = m_services.sleep(delay, token);
    co_await std::move(sleep);
  } catch (...) {
    slept = false;
  }
  handleWake(meetingID, wakeToken, slept && !token.isCancelled());
}

void OutlineRunner::handleWake(const QString& meetingID, const QUuid& wakeToken, bool enqueueLive) {
  const auto found = m_runtimes.constFind(meetingID);
  // A sleeper that was cleared or replaced no longer matches and must not touch the newer wake-up.
  if (found == m_runtimes.constEnd() || (*found)->wakeToken != wakeToken)
    return;
  (*found)->wake.reset();
  (*found)->wakeToken.reset();
  if (enqueueLive && !cancelToken().isCancelled())
    (void)enqueue(Job{Job::Kind::live, meetingID});
}

// Forgetting the token as well as cancelling makes a sleeper that ends afterwards harmless:
// handleWake() finds no match and queues nothing.
void OutlineRunner::clearWake(const QString& meetingID) {
  const auto found = m_runtimes.constFind(meetingID);
  if (found == m_runtimes.constEnd())
    return;
  if ((*found)->wake)
    (*found)->wake->cancel();
  (*found)->wake.reset();
  (*found)->wakeToken.reset();
}

// ---- Rounds ----

QCoro::Task<OutlineRunner::RoundResult> OutlineRunner::runRound(QString meetingID,
                                                                OutlineRunMode mode, bool manual,
                                                                std::int64_t batchNumber,
                                                                CancelToken token) {
  AppDatabase& database = *m_services.database;
  const bool live = mode == OutlineRunMode::live;
  std::optional<MeetingSnapshot> snapshot;
  try {
    snapshot = database.fetchMeetingSnapshot(meetingID);
  } catch (const std::exception& error) {
    // Retried like a failed call; a stop would end the meeting's outline for good.
    qCWarning(engineLog) << "outline: cannot read meeting" << meetingID << ":" << error.what();
    co_return RoundResult::failed(localized("读取会议内容失败"));
  }
  if (!snapshot || snapshot->meeting.deletedAt)
    co_return RoundResult::stopped(meetingNotFoundText());

  std::optional<StoredOutline> stored;
  try {
    stored = database.fetchStoredOutline(meetingID);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot read the outline of" << meetingID << ":"
                         << error.what();
  }
  const OutlineState state = stored ? stored->state : OutlineState::empty();
  std::optional<PromptCustomization> customization;
  try {
    customization = database.fetchDefaultPromptCustomization(PromptKind::outline);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot read the outline template:" << error.what();
  }
  OutputLanguage language = OutputLanguage::automatic;
  try {
    language = database.outputLanguage();
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot read the output language:" << error.what();
  }
  // The plan is made from the outline as stored, so each round picks up where the last saved one
  // ended and a failed round leaves its batch to be planned again.
  const std::optional<OutlinePlan> plan = OutlineEngine::plan(
      OutlineSourceLoader::segments(*snapshot), state, mode, customization, language);
  snapshot.reset();
  if (!plan)
    co_return RoundResult::nothingToDo();
  const OutlineStatus workingStatus = live ? OutlineStatus::running : OutlineStatus::draining;
  // A batch without a request needs no model call. It is marked as dealt with under the provider
  // and model already stored, and counts as a success.
  if (!plan->request) {
    try {
      database.saveOutline(meetingID, OutlineEngine::acknowledge(*plan, state), workingStatus, {},
                           stored ? stored->providerConfigID : std::nullopt,
                           stored ? stored->modelName : QString(), m_services.now());
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "outline: cannot store the acknowledged batch of" << meetingID
                           << ":" << error.what();
    }
    co_return RoundResult::succeeded(plan->batch.hasRemaining);
  }

  // Automatic rounds stay with the configuration that wrote the stored outline, even if the
  // default has changed since. A manual drain, or an outline without one, takes the current
  // default.
  const std::optional<QString> configID = manual || !stored || !stored->providerConfigID
                                              ? m_services.defaultConfigID()
                                              : stored->providerConfigID;
  if (!configID)
    co_return RoundResult::stopped(noModelConfigured());
  ResolvedModel model;
  try {
    model = m_services.resolve(*configID);
  } catch (const ProviderError& error) {
    co_return RoundResult::stopped(error.message());
  } catch (const std::exception& error) {
    co_return RoundResult::stopped(describeError(error));
  }
  publish(meetingID, live ? OutlineActivity::organizing() : OutlineActivity::draining(batchNumber));

  const std::optional<VocabularyHint> hint =
      m_services.vocabulary ? m_services.vocabulary(meetingID) : std::nullopt;
  const LLMRequest request = VocabularyReference::apply(*plan->request, hint, plan->resolvedLanguage);
  // Only the provider is moved out of the model; modelName is still needed when the outline is
  // saved.
  const std::shared_ptr<LLMProvider> bound = std::make_shared<MeetingBoundLLMProvider>(
      std::move(model.provider), m_services.database, meetingID);
  // Captures copies, so the call does not depend on this frame's locals.
  const ModelOperation operation = [bound, request](CancelToken cancel) {
    return LLMCallDriver::run(bound, request, 1, LLMProgress(), std::move(cancel));
  };
  QCoro::Task<ModelCallResult> timed =
      callWithTimeout(live ? m_services.timeouts.live : m_services.timeouts.drain, std::nullopt,
                      operation, token, *m_services.clock);
  const ModelCallResult outcome = co_await std::move(timed);
  // Checked before the answer is looked at, so a late result is not saved for a cancelled or
  // deleted meeting.
  if (token.isCancelled() || isMeetingGone(meetingID))
    co_return RoundResult::cancelled();

  if (const auto* error = std::get_if<ProviderError>(&outcome)) {
    // Rejected credentials and a used-up quota stop the meeting's automatic work. The other
    // categories, permanent included, are failures that may be tried again, and only a rate limit
    // brings its own delay.
    switch (error->category()) {
    case ProviderErrorCategory::authentication:
    case ProviderErrorCategory::quotaExceeded:
      co_return RoundResult::stopped(error->message());
    case ProviderErrorCategory::rateLimited: {
      const auto asked = error->retryAfter();
      co_return RoundResult::failed(error->message(), asked ? std::optional<double>(asked->count())
                                                            : std::nullopt);
    }
    case ProviderErrorCategory::invalidInput:
    case ProviderErrorCategory::transient:
    case ProviderErrorCategory::permanent:
      co_return RoundResult::failed(error->message());
    }
  }
  const int strikes = runtime(meetingID).noChangeStrikes;
  const OutlineStepOutcome step = OutlineEngine::apply(std::get<LLMCallResult>(outcome).text,
                                                       *plan, state, mode, strikes);
  switch (step.kind()) {
  case OutlineStepOutcome::Kind::failed:
    co_return RoundResult::failed(step.message());
  case OutlineStepOutcome::Kind::rejectedNoChange:
    // The refused batch is not saved. With strikes at 0, this round stores 1 and the next answer
    // is judged with 1.
    runtime(meetingID).noChangeStrikes = strikes + 1;
    co_return RoundResult::failed(localized("新增内容没有体现在大纲里，稍后重试"));
  case OutlineStepOutcome::Kind::committed:
    break;
  }
  try {
    // Saving configID is what makes later automatic rounds keep to this configuration.
    database.saveOutline(meetingID, step.state(), workingStatus, {}, configID, model.modelName,
                         m_services.now());
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot store the outline of" << meetingID << ":"
                         << error.what();
    co_return RoundResult::failed(localized("保存大纲失败"));
  }
  // Reset only after the save, as an answer that could not be stored has not moved the outline on.
  runtime(meetingID).noChangeStrikes = 0;
  co_return RoundResult::succeeded(plan->batch.hasRemaining);
}

// ---- Drains ----

QCoro::Task<void> OutlineRunner::runDrain(QString meetingID, bool reset, bool manual,
                                          CancelToken token) {
  AppDatabase& database = *m_services.database;
  if (isMeetingGone(meetingID))
    co_return;
  if (reset) {
    try {
      database.clearOutline(meetingID, m_services.now());
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "outline: cannot clear the outline of" << meetingID << ":"
                           << error.what();
    }
    if (const auto found = m_runtimes.constFind(meetingID); found != m_runtimes.constEnd())
      (*found)->noChangeStrikes = 0;
  }
  clearWake(meetingID);
  // Tested before the status is written, so a stopped meeting keeps its partial status and its
  // message. A manual drain goes ahead regardless.
  if (!manual && runtime(meetingID).stopped)
    co_return;
  storeStatus(meetingID, OutlineStatus::draining, {});

  // Taken and cleared together, so a later drain of the meeting starts from zero.
  std::int64_t count = runtime(meetingID).yieldedDrainBatches.value_or(0);
  runtime(meetingID).yieldedDrainBatches.reset();
  std::optional<QString> drainMessage;
  const auto meetingDeleted = [&] {
    try {
      const std::optional<MeetingRecord> meeting = database.fetchMeeting(meetingID);
      // Only a deletion mark counts here. A meeting with no record at all goes on to runRound(),
      // which reports it as stopped.
      return meeting && meeting->deletedAt;
    } catch (const std::exception&) {
      return false;
    }
  };

  if (count <= 15) {
    while (!token.isCancelled() && !meetingDeleted()) {
      QCoro::Task<RoundResult> first =
          runRound(meetingID, OutlineRunMode::drain, manual, count + 1, token);
      RoundResult result = co_await std::move(first);
      // Each batch gets one second try, after the basic delay or the service's longer one. A
      // second failure ends the drain and leaves its message for the stored status.
      if (result.kind == RoundResult::Kind::failed) {
        const double wait =
            std::max(OutlineSchedule::retryDelay(1), result.retryAfter.value_or(0.0));
        bool slept = true;
        try {
          QCoro::Task<void> sleep = m_services.sleep(std::chrono::duration<double>(wait), token);
          co_await std::move(sleep);
        } catch (...) {
          slept = false;
        }
        if (!slept || token.isCancelled() || meetingDeleted())
          break;
        QCoro::Task<RoundResult> again =
            runRound(meetingID, OutlineRunMode::drain, manual, count + 1, token);
        result = co_await std::move(again);
        if (result.kind == RoundResult::Kind::failed) {
          drainMessage = result.message;
          break;
        }
      }
      // Covers a stop from the first or the second try. Recording it also keeps later live passes
      // from running.
      if (result.kind == RoundResult::Kind::stopped) {
        runtime(meetingID).stopped = result.message;
        clearWake(meetingID);
        drainMessage = result.message;
        break;
      }
      // Nothing to do or cancelled: the code after the loop works out the final status.
      if (result.kind != RoundResult::Kind::succeeded)
        break;
      const bool liveWaits = std::any_of(m_pending.begin(), m_pending.end(), [](const Job& job) {
        return job.kind == Job::Kind::live;
      });
      // Lets waiting live passes of other meetings go first. The count is still that before this
      // batch: at 14, the fifteenth batch is done, 15 is stored, and the resumed drain still
      // passes the entry test of 15. One batch later it no longer yields.
      if (count <= 14 && !manual && result.hasRemaining && liveWaits) {
        runtime(meetingID).yieldedDrainBatches = count + 1;
        // The drain continues after the live passes. Nothing of this meeting waits: its
        // live passes are refused while its drain runs.
        m_pending.append(Job{Job::Kind::drain, meetingID, false, false});
        publish(meetingID, std::nullopt);
        // Leaves the status at draining, since the rest of the drain is queued.
        co_return;
      }
      ++count;
      if (count >= OutlineLimits::drainMaxBatches)
        break;
    }
  }

  // The end of the drain. At shutdown the status stays draining, so that the next start
  // resumes the drain.
  if (cancelToken().isCancelled() || isMeetingGone(meetingID))
    co_return;
  publish(meetingID, std::nullopt);
  // Read again so that the outcome rests on what is stored now, including segments that arrived
  // during the drain, and not on how the loop ended.
  std::optional<MeetingSnapshot> snapshot;
  QSet<QString> processed;
  try {
    snapshot = database.fetchMeetingSnapshot(meetingID);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot read meeting" << meetingID << ":" << error.what();
  }
  try {
    if (std::optional<StoredOutline> stored = database.fetchStoredOutline(meetingID))
      processed = std::move(stored->state.processedSegmentIDs);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "outline: cannot read the outline of" << meetingID << ":"
                         << error.what();
  }
  if (!snapshot) {
    storeStatus(meetingID, token.isCancelled() ? OutlineStatus::partial : OutlineStatus::complete, {});
    co_return;
  }
  const OutlineCoverage coverage =
      OutlineSelector::coverage(OutlineSourceLoader::segments(*snapshot), processed);
  // The runner's shutdown has already returned above, so this is a cancel() of this meeting.
  if (token.isCancelled()) {
    storeStatus(meetingID, OutlineStatus::partial, {});
  } else if (hasLeft(coverage)) {
    QString lastError;
    // The failure text comes before the batch-limit text. If neither applies, the outline is left
    // partial without a message.
    if (drainMessage)
      lastError = *drainMessage;
    else if (count >= OutlineLimits::drainMaxBatches)
      lastError = localized("本次已整理 %lld 批，点「补完大纲」继续", OutlineLimits::drainMaxBatches);
    storeStatus(meetingID, OutlineStatus::partial, lastError);
  } else {
    // Full coverage decides, even when the last round ended with an error message.
    storeStatus(meetingID, OutlineStatus::complete, {});
  }
}

} // namespace tov
