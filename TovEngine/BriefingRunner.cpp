/*
 * Queues requests for meeting notes and starts them one at a time, oldest first. The operations
 * that create or continue a job pass through enqueueRequest, which refuses a meeting already
 * queued or running and then calls startNext. That function takes the head of m_pending, records
 * it in m_current and launches runThenStartNext, which awaits the run, clears m_current and starts
 * the next request. Cancelling therefore has to look in both places. Both members belong to the
 * runner's thread, which the public operations reach through call(), so they need no lock.
 */
#include "TovEngine/BriefingRunner.h"

#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Notes/BriefingEngine.h"
#include "TovCore/Notes/BriefingInterruption.h"
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/InterruptionLabel.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Records/MeetingInterruptionRecord.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QLocale>

#include <algorithm>

namespace tov {

namespace {

QString alreadyRunning() { return localized("这场会议的纪要正在生成中"); }

// Tells jobs that may still go on from those that have ended, so that cancel() does not overwrite
// the stored state of a completed, partial or failed job.
bool isUnfinished(BriefingJobStatus status) {
  return status == BriefingJobStatus::pending || status == BriefingJobStatus::running;
}

} // namespace

// Placeholders for failed chunks and pauses do not count, so a meeting with nothing else is
// treated as empty, as is an empty list.
bool BriefingRunner::Source::hasContent() const {
  return std::any_of(segments.begin(), segments.end(),
                     [](const BriefingSourceSegment& segment) { return segment.isSpeech(); });
}

// The stream is shared with whoever called progressUpdates(), so it stays valid for a reader that
// outlives the runner.
BriefingRunner::BriefingRunner(Services services)
    : m_services(std::move(services)), m_progress(std::make_shared<ProgressStream>()) {}

BriefingRunner::~BriefingRunner() = default;

QString BriefingRunner::progressStepText(const BriefingCallPurpose& purpose,
                                         std::int64_t totalParts) {
  // Part indexes start at zero while the text counts from one: index 1 of 5 parts reads "2/5".
  const std::int64_t n = purpose.partIndex() + 1;
  switch (purpose.kind()) {
  case BriefingCallPurpose::Kind::part:
    // A job with a single part gets no numbering, since "1/1" would tell the user nothing.
    return totalParts < 2 ? localized("正在生成纪要")
                          : localized("正在整理第 %lld/%lld 部分", n, totalParts);
  case BriefingCallPurpose::Kind::repair:
    return totalParts < 2 ? localized("正在补充遗漏细节")
                          : localized("正在补充第 %lld/%lld 部分的细节", n, totalParts);
  case BriefingCallPurpose::Kind::consolidation:
    return localized("正在全局成文");
  }
  // Reached only if the kind matches none of the cases above; it gives the function a result on
  // that path too.
  return localized("正在生成纪要");
}

BriefingJobState BriefingRunner::appendingTemplateHint(BriefingJobState state) {
  if (state.status != BriefingJobStatus::partial && state.status != BriefingJobStatus::failed)
    return state;
  const QString hint = localized("可能与提示词模板有关，可以改用默认模板重新生成。");
  // A continued job can carry a reason that already ends with the hint, and each save passes
  // through here, so without this test the text would grow. Reason "A" becomes "A", a line break
  // and the hint; a second pass leaves that unchanged.
  if (state.stopReason.contains(hint))
    return state;
  state.stopReason = state.stopReason.isEmpty() ? hint : state.stopReason + u'\n' + hint;
  return state;
}

BriefingRunner::Source BriefingRunner::sourceSegments(const MeetingSnapshot& snapshot) {
  QList<BriefingSource::TranscriptEntry> speech;
  speech.reserve(snapshot.segments.size());
  for (const SegmentRecord& segment : snapshot.segments)
    speech.append({segment.startMs, segment.endMs, segment.speakerLabel, segment.text});
  QList<BriefingSource::MissingRange> missing;
  for (const AudioChunkRecord& chunk : snapshot.chunks) {
    // Only failed chunks leave a gap in the source. Chunks still pending or being transcribed add
    // nothing here; generate() refuses such meetings beforehand.
    if (chunk.status == ChunkStatus::failed)
      missing.append({chunk.startMs, chunk.endMs});
  }
  QList<BriefingSource::InterruptionEntry> interruptions;
  for (const MeetingInterruptionRecord& mark : snapshot.interruptions)
    interruptions.append({mark.atMs, mark.durationSeconds, interruptionLabel(mark.reason)});
  // Counts chunks, not stretches of time: two failed chunks next to each other give 2.
  const auto failedChunkCount = static_cast<std::int64_t>(missing.size());
  return {BriefingSource::build(speech, missing, interruptions), failedChunkCount};
}

QString BriefingRunner::dateText(const QDateTime& instant) {
  return QLocale().toString(instant.toLocalTime(), QStringLiteral("yyyy/MM/dd HH:mm"));
}

QCoro::Task<void> BriefingRunner::monotonicSleep(std::chrono::duration<double> length,
                                                 CancelToken token) {
  // Whole nanoseconds; NaN and negative lengths sleep not at all.
  const double seconds = length.count();
  // The cap of 1e9 seconds keeps the product at 1e18 or below, which fits a 64-bit integer (about
  // 9.2e18 at most); converting a larger double would be undefined. A length of 2.5 s becomes
  // 2,500,000,000 ns. NaN compares false with zero and so takes the zero branch.
  const auto nanoseconds =
      seconds > 0 ? std::chrono::nanoseconds(static_cast<std::int64_t>(
                        std::min(seconds, 1e9) * 1e9))
                  : std::chrono::nanoseconds(0);
  // The task is a named local, so that its arguments are not temporaries inside the awaited
  // expression.
  QCoro::Task<void> sleep =
      sleepFor(std::chrono::duration_cast<MonotonicClock::duration>(nanoseconds), std::move(token));
  co_await std::move(sleep);
}

// ---- Queue operations ----

// The operations hand their work to call() and return its task: a lambda made inside an
// awaited expression is destroyed twice by g++ 12.

QCoro::Task<void> BriefingRunner::autoGenerate(QStringList meetingIDs) {
  return call([this, meetingIDs = std::move(meetingIDs)] {
    std::optional<ProviderConfigRecord> config;
    try {
      config = m_services.database->fetchDefaultProviderConfig(ProviderKind::llm);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "automatic notes: cannot read the default language model:"
                           << error.what();
      return;
    }
    // Without a default language model nothing is queued and nothing is stored, so a later call
    // can still pick up these meetings.
    if (!config)
      return;
    // Read once, so that all requests of this batch ask for the same language.
    const OutputLanguage language = storedOutputLanguage();
    for (const QString& meetingID : meetingIDs) {
      try {
        // This sees stored jobs only. A request that is still waiting in memory may have no row
        // yet; enqueueRequest catches that duplicate.
        if (m_services.database->hasBriefingJobs(meetingID))
          continue;  // automatic notes are made at most once per meeting
        const std::optional<MeetingSnapshot> snapshot =
            m_services.database->fetchMeetingSnapshot(meetingID);
        if (!snapshot || snapshot->meeting.deletedAt || !sourceSegments(*snapshot).hasContent())
          continue;
      } catch (const std::exception& error) {
        qCWarning(engineLog) << "automatic notes: skipping meeting" << meetingID << ":"
                             << error.what();
        continue;
      }
      // An unreadable template does not cost the meeting its notes: the value stays empty and the
      // built-in prompt is used.
      std::optional<PromptCustomization> prompt;
      try {
        prompt = m_services.database->fetchDefaultPromptCustomization(PromptKind::notes);
      } catch (const std::exception& error) {
        qCWarning(engineLog) << "automatic notes: default template unreadable, using the "
                                "built-in prompt:"
                             << error.what();
      }
      (void)enqueueRequest(Request{.meetingID = meetingID,
                                   .form = NoteForm::synthesis,
                                   .detail = DetailLevel::balanced,
                                   .providerConfigID = config->id,
                                   .trigger = BriefingTrigger::automatic,
                                   .resumeJobID = std::nullopt,
                                   .prompt = prompt,
                                   .outputLanguage = language});
    }
  });
}

QCoro::Task<std::optional<QString>> BriefingRunner::generate(
    QString meetingID, NoteForm form, DetailLevel detail, QString providerConfigID,
    std::optional<PromptCustomization> prompt, std::optional<OutputLanguage> outputLanguage) {
  // Captures copies, because the work may run on the runner's thread after this function has
  // returned its task.
  return call([=, this]() -> std::optional<QString> {
    std::optional<MeetingSnapshot> snapshot;
    try {
      snapshot = m_services.database->fetchMeetingSnapshot(meetingID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "notes: cannot read meeting" << meetingID << ":" << error.what();
      return meetingNotFoundText();
    }
    if (!snapshot || snapshot->meeting.deletedAt)
      return meetingNotFoundText();
    // Failed chunks do not block a request, since they appear in the source as gaps; only chunks
    // whose text may still arrive do.
    const bool transcribing =
        std::any_of(snapshot->chunks.begin(), snapshot->chunks.end(), [](const auto& chunk) {
          return chunk.status == ChunkStatus::pending || chunk.status == ChunkStatus::transcribing;
        });
    if (transcribing)
      return localized("转写尚未完成，完成后再生成纪要");
    if (!sourceSegments(*snapshot).hasContent())
      return localized("这场会议没有可整理的转写内容");
    return enqueueRequest(Request{.meetingID = meetingID,
                                  .form = form,
                                  .detail = detail,
                                  .providerConfigID = providerConfigID,
                                  .trigger = BriefingTrigger::manual,
                                  .resumeJobID = std::nullopt,
                                  .prompt = prompt,
                                  .outputLanguage = outputLanguage.value_or(storedOutputLanguage())});
  });
}

QCoro::Task<std::optional<QString>> BriefingRunner::resume(QString meetingID) {
  return call([this, meetingID]() -> std::optional<QString> {
    if (isMeetingGone(meetingID))
      return meetingNotFoundText();
    std::optional<StoredBriefingJob> stored;
    try {
      // When this read fails, `stored` stays empty and the user gets the same answer as for a
      // meeting without jobs.
      stored = m_services.database->fetchLatestBriefingJob(meetingID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "notes: cannot read the jobs of" << meetingID << ":" << error.what();
    }
    if (!stored)
      return localized("没有可以继续的纪要任务");
    // Only a completed job is refused. Partial, failed, cancelled and unfinished ones can all be
    // continued.
    if (stored->state.status == BriefingJobStatus::completed)
      return localized("纪要已生成完成");
    return enqueueRequest(resumeRequest(meetingID, *stored));
  });
}

QCoro::Task<void> BriefingRunner::cancel(QString meetingID) {
  return call([this, meetingID] {
    QList<Request> removed;
    QList<Request> kept;
    // Splits the queue in two and keeps the order of the requests that stay.
    for (Request& request : m_pending)
      (request.meetingID == meetingID ? removed : kept).append(std::move(request));
    m_pending = std::move(kept);
    for (const Request& request : removed) {
      // A request for a new job has written no row yet, so dropping it from the queue is enough.
      if (!request.resumeJobID)
        continue;
      try {
        // The row is read again because the request holds only the job's id, and the job may have
        // ended since it was queued.
        const std::optional<StoredBriefingJob> stored =
            m_services.database->fetchStoredBriefingJob(*request.resumeJobID);
        if (!stored || !isUnfinished(stored->state.status))
          continue;
        m_services.database->saveBriefingJob(request.meetingID,
                                             BriefingEngine::cancel(stored->state),
                                             stored->providerConfigID, stored->trigger,
                                             m_services.now());
      } catch (const std::exception& error) {
        qCWarning(engineLog) << "notes: cannot store job" << *request.resumeJobID
                             << "as cancelled:" << error.what();
      }
    }
    if (m_current && m_current->meetingID == meetingID) {
      // Fired before the run's own token: once that one fires, the run checks `byUser` to tell a
      // user's cancel, which it stores, from a shutdown, which leaves the job to be resumed.
      m_current->control.byUser.cancel();
      m_current->control.token.cancel();
    }
  });
}

QCoro::Task<void> BriefingRunner::resumeInterruptedJobs() {
  return call([this] {
    QList<StoredBriefingJob> jobs;
    try {
      jobs = m_services.database->fetchUnfinishedBriefingJobs();
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "notes: cannot read unfinished jobs:" << error.what();
      return;
    }
    // Refusals are dropped. If one meeting has two unfinished jobs, the first in the list is
    // queued and the second is refused, its row staying as stored.
    for (const StoredBriefingJob& job : jobs)
      (void)enqueueRequest(resumeRequest(job.meetingID, job));
  });
}

QCoro::Task<std::optional<QString>> BriefingRunner::enqueue(Request request) {
  return call(
      [this, request = std::move(request)]() mutable { return enqueueRequest(std::move(request)); });
}

std::optional<QString> BriefingRunner::enqueueRequest(Request request) {
  if (isMeetingGone(request.meetingID))
    return meetingNotFoundText();
  // The running request has already left m_pending, so it needs a check of its own besides the
  // search of the queue. Together they allow one request per meeting at a time.
  if (m_current && m_current->meetingID == request.meetingID)
    return alreadyRunning();
  const bool queued = std::any_of(m_pending.begin(), m_pending.end(), [&](const Request& other) {
    return other.meetingID == request.meetingID;
  });
  if (queued)
    return alreadyRunning();
  // An empty result means accepted, not finished: the request starts at once if the runner is idle
  // and otherwise waits its turn.
  m_pending.append(std::move(request));
  startNext();
  return std::nullopt;
}

void BriefingRunner::startNext() {
  // Makes the call harmless at any time, so enqueueRequest need not know whether a job is running.
  if (m_current || m_pending.isEmpty())
    return;
  Request request = m_pending.takeFirst();
  // Shutdown fires the first token (through the runner's own), a user's cancel both.
  const RunControl control{cancelToken().child(), CancelToken()};
  // Set before the launch, so that cancel() and the duplicate check see the job from its first
  // step. cancel() fires the tokens of this copy while the run watches its own, which relies on
  // copies of a token sharing one state. The meeting's id is copied here because the next line
  // moves the request away.
  m_current = Current{request.meetingID, control};
  launch(runThenStartNext(std::move(request), control));
}

QCoro::Task<void> BriefingRunner::runThenStartNext(Request request, RunControl control) {
  co_await run(std::move(request), control);
  // Must come before startNext, which does nothing while a job is recorded as current.
  m_current.reset();
  m_progress->push(std::nullopt);
  // After a shutdown the remaining requests are not started. Those that continue a stored
  // unfinished job can be found again by resumeInterruptedJobs; the queue itself lives only in
  // memory.
  if (!cancelToken().isCancelled())
    startNext();
}

bool BriefingRunner::isMeetingGone(const QString& meetingID) const {
  try {
    const std::optional<MeetingRecord> meeting = m_services.database->fetchMeeting(meetingID);
    // True only for a meeting that is found and marked deleted. One without a row gives false
    // here, and run() ends by itself when it finds no snapshot.
    return meeting && meeting->deletedAt;
  } catch (const std::exception& error) {
    // Later reads of the run fail on their own.
    qCWarning(engineLog) << "notes: cannot read meeting" << meetingID << ":" << error.what();
    return false;
  }
}

OutputLanguage BriefingRunner::storedOutputLanguage() const {
  try {
    return m_services.database->outputLanguage();
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "notes: output language unreadable, using auto:" << error.what();
    return OutputLanguage::automatic;
  }
}

BriefingRunner::Request BriefingRunner::resumeRequest(const QString& meetingID,
                                                      const StoredBriefingJob& stored) {
  const BriefingOptions& options = stored.state.options;
  // Takes the choices made when the job was created, not today's settings, so that the remaining
  // parts match those already written. Keeping the trigger also means that a continued automatic
  // job still counts as automatic when its note is stored.
  return Request{.meetingID = meetingID,
                 .form = options.form,
                 .detail = options.detail,
                 .providerConfigID = stored.providerConfigID,
                 .trigger = stored.trigger,
                 .resumeJobID = stored.state.id,
                 .prompt = options.prompt,
                 .outputLanguage = options.outputLanguage};
}

void BriefingRunner::saveStoredJob(const StoredBriefingJob& stored,
                                   const BriefingJobState& state) const {
  try {
    // Uses the job's own configuration and trigger, since the request now running may carry
    // different ones. If the save fails, the run goes on regardless.
    m_services.database->saveBriefingJob(stored.meetingID, state, stored.providerConfigID,
                                         stored.trigger, m_services.now());
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "notes: cannot store job" << state.id << ":" << error.what();
  }
}

} // namespace tov
