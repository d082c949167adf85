/*
 * Extracts knowledge from meetings' current notes with a language model, one meeting at a time,
 * and stores the candidates and the job's status. Automatic, requested and resumed extractions all
 * pass through enqueue(), which fills m_pending; startNext() moves the head into m_current and
 * launches its run. run() sends the note chunk by chunk through extractChunk(), merges the results
 * and saves them in one call. When a run ends, runThenStartNext() frees m_current and starts the
 * next meeting.
 */
#include "TovEngine/SedimentRunner.h"

#include "TovCore/Knowledge/SedimentExtraction.h"
#include "TovCore/Knowledge/SedimentNoteSplitter.h"
#include "TovCore/Knowledge/SedimentPrompt.h"
#include "TovCore/Knowledge/SedimentResponseParser.h"
#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/Knowledge/VocabularyReference.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingBoundLLMProvider.h"
#include "TovEngine/ModelCall.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/SedimentJobRecord.h"

#include <cmath>
#include <variant>

namespace tov {

namespace {

// A passing failure is asked again once, after this wait.
constexpr std::chrono::duration<double> retryWait(5.0);
// Continuations of a reply cut at the output limit.
constexpr std::int64_t maxKnowledgeContinuations = 3;

} // namespace

// Carries a chunk's failure back as a value, so run() can store the text as the job's last error
// without catching anything.
struct SedimentRunner::ChunkResult {
  std::variant<SedimentExtraction, QString> outcome;  // the extraction or the failure text
};

// run() stores the noNote and noConfig texts as a job's last error as well. The return after the
// switch serves values outside the enum.
QString SedimentRunner::message(Refusal refusal) {
  switch (refusal) {
  case Refusal::noNote:
    return localized("这场会议还没有纪要，纪要生成后才能提取沉淀");
  case Refusal::noConfig:
    return localized("未配置大模型服务，请在设置中添加");
  case Refusal::busy:
    return localized("这场会议正在提取沉淀");
  }
  return {};
}

SedimentRunner::SedimentRunner(Services services) : m_services(std::move(services)) {
  // extractChunk() dereferences the clock, so it has to be set before any work is queued.
  if (!m_services.clock)
    m_services.clock = &MonotonicClock::steady();
}

SedimentRunner::~SedimentRunner() = default;

// The operations hand their work to call() and return its task: a lambda made inside an
// awaited expression is destroyed twice by g++ 12.

QCoro::Task<void> SedimentRunner::autoExtract(QString meetingID) {
  return call([this, meetingID = std::move(meetingID)] {
    std::optional<SedimentJobRecord> job;
    try {
      job = m_services.database->fetchSedimentJob(meetingID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "knowledge: cannot read the job of" << meetingID << ":"
                           << error.what();
    }
    // A stored job of whatever status, failed included, stops the automatic extraction;
    // requestExtraction() does not look at it. A job that cannot be read counts as none.
    if (!job)
      (void)enqueue(meetingID);
  });
}

QCoro::Task<std::optional<SedimentRunner::Refusal>> SedimentRunner::requestExtraction(
    QString meetingID) {
  return call([this, meetingID = std::move(meetingID)]() -> std::optional<Refusal> {
    std::optional<NoteVersionRecord> note;
    try {
      note = m_services.database->fetchCurrentNoteVersion(meetingID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "knowledge: cannot read the note of" << meetingID << ":"
                           << error.what();
    }
    // A note that could not be read is refused like a missing one. The checks run in order, so a
    // meeting already queued still reports noNote or noConfig first.
    if (!note)
      return Refusal::noNote;
    if (!m_services.defaultConfigID())
      return Refusal::noConfig;
    if (!enqueue(meetingID))
      return Refusal::busy;
    return std::nullopt;
  });
}

QCoro::Task<void> SedimentRunner::resumePendingJobs() {
  return call([this] {
    QStringList running;
    try {
      running = m_services.database->fetchRunningSedimentMeetingIDs();
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "knowledge: cannot read the running jobs:" << error.what();
      return;
    }
    // The result is ignored: false only means that the meeting is already queued or running.
    for (const QString& meetingID : running)
      (void)enqueue(meetingID);
  });
}

QCoro::Task<bool> SedimentRunner::isExtracting(QString meetingID) {
  return call([this, meetingID = std::move(meetingID)] {
    return (m_current && m_current->meetingID == meetingID) || m_pending.contains(meetingID);
  });
}

bool SedimentRunner::enqueue(const QString& meetingID) {
  // startNext() takes a meeting out of m_pending when it becomes current, so both places must be
  // checked to keep a meeting from being queued twice.
  if ((m_current && m_current->meetingID == meetingID) || m_pending.contains(meetingID))
    return false;
  m_pending.append(meetingID);
  startNext();
  return true;
}

void SedimentRunner::startNext() {
  // Doing nothing while a run is active lets enqueue() call this every time. After cancellation
  // the waiting meetings stay where they are.
  if (m_current || m_pending.isEmpty() || cancelToken().isCancelled())
    return;
  const QString meetingID = m_pending.takeFirst();
  // Set before the launch because a QCoro task runs at once up to its first suspension. A meeting
  // without a note can finish right there and reset m_current; setting it afterwards would leave
  // the queue blocked.
  m_current = Current{meetingID};
  launch(runThenStartNext(meetingID));
}

QCoro::Task<void> SedimentRunner::runThenStartNext(QString meetingID) {
  co_await run(std::move(meetingID));
  // Reached only when run() returns normally. An exception leaving run() would keep m_current set
  // and hold up the queue, so failures must be turned into stored jobs inside it.
  m_current.reset();
  startNext();
}

bool SedimentRunner::isMeetingGone(const QString& meetingID) const {
  try {
    const std::optional<MeetingRecord> meeting = m_services.database->fetchMeeting(meetingID);
    return !meeting || meeting->deletedAt;
  } catch (const std::exception& error) {
    // A busy database is no reason to drop an extraction; the store refuses a meeting that
    // has no row.
    qCWarning(engineLog) << "knowledge: cannot read meeting" << meetingID << ":" << error.what();
    return false;
  }
}

QCoro::Task<void> SedimentRunner::run(QString meetingID) {
  AppDatabase& database = *m_services.database;
  std::optional<QString> noteID;
  std::optional<QString> configID;
  QString modelName;
  // Captures by reference, so each call stores what is known by then: without a note neither id is
  // set, and after a failed resolve both ids are there but the model name is empty. A failed write
  // is only logged and does not stop the extraction.
  const auto saveJob = [&](SedimentJobStatus status, const QString& lastError) {
    try {
      database.saveSedimentJob(meetingID, status, noteID, configID, modelName, lastError,
                               m_services.now());
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "knowledge: cannot store the job of" << meetingID << ":"
                           << error.what();
    }
  };

  // A deleted meeting is not extracted: its knowledge would land in its project's review.
  if (isMeetingGone(meetingID)) {
    saveJob(SedimentJobStatus::failed, meetingNotFoundText());
    co_return;
  }
  std::optional<NoteVersionRecord> note;
  try {
    note = database.fetchCurrentNoteVersion(meetingID);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "knowledge: cannot read the note of" << meetingID << ":"
                         << error.what();
  }
  if (!note) {
    saveJob(SedimentJobStatus::failed, message(Refusal::noNote));
    co_return;
  }
  noteID = note->id;
  // Read when the run starts, not when it was requested, so a default changed while the meeting
  // waited takes effect.
  configID = m_services.defaultConfigID();
  if (!configID) {
    saveJob(SedimentJobStatus::failed, message(Refusal::noConfig));
    co_return;
  }
  std::shared_ptr<LLMProvider> provider;
  try {
    ResolvedModel resolved = m_services.resolve(*configID);
    provider = std::make_shared<MeetingBoundLLMProvider>(std::move(resolved.provider),
                                                         m_services.database, meetingID);
    modelName = resolved.modelName;
  } catch (const std::exception& error) {
    saveJob(SedimentJobStatus::failed, describeError(error));
    co_return;
  }
  // From here on a shutdown leaves a job that resumePendingJobs() finds.
  saveJob(SedimentJobStatus::running, {});

  // The title only feeds the prompt: if it cannot be read it stays empty and the extraction goes
  // on.
  QString title;
  try {
    if (const std::optional<MeetingRecord> meeting = database.fetchMeeting(meetingID))
      title = meeting->title;
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "knowledge: cannot read meeting" << meetingID << ":" << error.what();
  }
  const std::optional<VocabularyHint> hint =
      m_services.vocabulary ? m_services.vocabulary(meetingID) : std::nullopt;

  const QStringList chunks =
      SedimentNoteSplitter::chunks(SedimentNoteSplitter::stripHeader(note->body));
  // The chunks and noteID hold all that is still needed, so the whole note is not kept during the
  // model calls.
  note.reset();
  QList<SedimentExtraction> extractions;
  for (const QString& chunk : chunks) {
    QCoro::Task<ChunkResult> extracting = extractChunk(chunk, title, hint, provider);
    ChunkResult result = co_await std::move(extracting);
    // Shutdown leaves the job running, to be taken up at the next start.
    if (cancelToken().isCancelled())
      co_return;
    // One failed chunk fails the job. If the third of four fails, the fourth is never sent and the
    // first two extractions are dropped unsaved.
    if (const auto* failure = std::get_if<QString>(&result.outcome)) {
      saveJob(SedimentJobStatus::failed, *failure);
      co_return;
    }
    extractions.append(std::get<SedimentExtraction>(std::move(result.outcome)));
  }
  // Checked again because the meeting may have been deleted while the model was answering.
  if (isMeetingGone(meetingID)) {
    saveJob(SedimentJobStatus::failed, meetingNotFoundText());
    co_return;
  }
  try {
    (void)database.saveSedimentCandidates(meetingID, SedimentExtraction::merged(extractions),
                                          m_services.now());
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "knowledge: cannot store the candidates of" << meetingID << ":"
                         << error.what();
    // The job gets a fixed text; the store's own error goes to the log only.
    saveJob(SedimentJobStatus::failed, localized("保存沉淀失败"));
    co_return;
  }
  // Written after the candidates: if the program ends between the two, the job still says running
  // and is extracted again.
  saveJob(SedimentJobStatus::done, {});
}

// Makes at most two attempts, each with the full time limit. With a limit of 120 seconds the
// longest course is 120 + 5 + 120 = 245 seconds. The parameters are taken by value so that they
// live in the coroutine across its waits.
QCoro::Task<SedimentRunner::ChunkResult> SedimentRunner::extractChunk(
    QString chunk, QString title, std::optional<VocabularyHint> hint,
    std::shared_ptr<LLMProvider> provider) {
  const LLMRequest request = VocabularyReference::apply(SedimentPrompt::request(chunk, title),
                                                        hint, ResolvedOutputLanguage::zhHans);
  const double limit = m_services.timeoutSeconds;
  // Whole seconds are shown: 90.7 gives 90. An infinite or NaN limit gives 0, since converting it
  // to an integer would be undefined.
  const QString timeoutText = localized(
      "沉淀提取超时（超过 %lld 秒）", static_cast<long long>(std::isfinite(limit) ? std::trunc(limit) : 0));
  // Called afresh for each attempt. It holds its own copies of the provider and request and so
  // does not depend on this coroutine's variables.
  const ModelOperation operation = [provider, request](CancelToken token) {
    return LLMCallDriver::run(provider, request, maxKnowledgeContinuations, LLMProgress(),
                              std::move(token));
  };
  ModelCallResult outcome;
  for (int attempt = 1;; ++attempt) {
    QCoro::Task<ModelCallResult> timed =
        callWithTimeout(limit, timeoutText, operation, cancelToken(), *m_services.clock);
    outcome = co_await std::move(timed);
    const auto* error = std::get_if<ProviderError>(&outcome);
    if (!error)
      break;
    const bool passing = error->category() == ProviderErrorCategory::transient ||
                         error->category() == ProviderErrorCategory::rateLimited;
    // A second failure, a lasting one or a shutdown ends the attempts. The latest message is
    // returned, so a rate limit followed by another error reports that other error.
    if (attempt > 1 || !passing || cancelToken().isCancelled())
      co_return ChunkResult{error->message()};
    const QString firstMessage = error->message();
    try {
      QCoro::Task<void> wait = m_services.sleep(retryWait, cancelToken());
      co_await std::move(wait);
    } catch (...) {
      // The wait throws once the token fires. run() then sees the cancellation and ends without
      // storing this message.
      co_return ChunkResult{firstMessage};
    }
  }
  std::optional<SedimentExtraction> extraction =
      SedimentResponseParser::parse(std::get<LLMCallResult>(outcome).text);
  // An unreadable reply is not asked for again: the retry loop covers only provider errors.
  if (!extraction)
    co_return ChunkResult{localized("模型返回的沉淀格式无法识别")};
  co_return ChunkResult{std::move(*extraction)};
}

} // namespace tov
