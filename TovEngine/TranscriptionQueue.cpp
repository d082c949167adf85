/*
 * Works through the audio chunks waiting in the database: claims a batch, transcribes it side by
 * side, stores the segments, and claims again until nothing is left or something holds it back.
 * runLoop(), kick(), wake() and resume() all lead to drain(), which lets one pass run at a time.
 * Each chunk ends in an Outcome, from which processPass() decides whether to go on. Three things
 * stop claiming: a pause that lasts until resume(), the breaker after transient failures, and a
 * hold for a delay the service asked for. Each pass ends by refreshing and publishing the status.
 */
#include "TovCore/Support/ErrorText.h"
#include "TovEngine/TranscriptionQueue.h"

#include "TovCore/Knowledge/TextReplacer.h"
#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Meeting/BacklogPolicy.h"
#include "TovCore/Meeting/QueuePolicy.h"
#include "TovCore/Meeting/Timeline.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingFolder.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace tov {

namespace {

// The later of `hold` (or `now` when none) and `now` plus the service's delay. A delay that
// is not a number, or negative, holds nothing; one too long for a date holds as far as a
// date goes (the user's resume still clears it).
QDateTime extendedHold(const std::optional<QDateTime>& hold, const QDateTime& now,
                       std::chrono::duration<double> delay) {
  // The limit also keeps the rounded value well inside qint64, even for an infinite delay.
  constexpr double longestDelayMs = 1.0e14;  // about three thousand years
  // NaN is tested first because every comparison with it is false, so clamp() would let it through
  // to llround().
  const double delayMs = std::isnan(delay.count())
                             ? 0.0
                             : std::clamp(delay.count() * 1000.0, 0.0, longestDelayMs);
  const QDateTime candidate = now.addMSecs(static_cast<qint64>(std::llround(delayMs)));
  // A hold is never shortened. With a hold until 12:00:30 and a delay of 10 s at 12:00:00, the
  // candidate 12:00:10 loses and 12:00:30 stays; a delay of 60 s moves it to 12:01:00.
  const QDateTime current = hold.value_or(now);
  return candidate > current ? candidate : current;
}

} // namespace

TranscriptionQueue::TranscriptionQueue(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)),
      m_loopClock(m_dependencies.loopClock ? *m_dependencies.loopClock : MonotonicClock::steady()),
      m_statusUpdates(std::make_shared<StatusBuffer>()) {
  // These checks are gone in builds without Qt assertions, so the caller has to meet them.
  Q_ASSERT_X(m_dependencies.database && m_dependencies.resolve && m_dependencies.now,
             "TranscriptionQueue", "a queue needs a database, a resolver and a clock");
  Q_ASSERT_X(m_dependencies.concurrency >= 1, "TranscriptionQueue",
             "a queue works on at least one chunk at a time");
}

TranscriptionQueue::~TranscriptionQueue() = default;

QCoro::Task<void> TranscriptionQueue::runLoop(CancelToken stop) {
  return call([this, stop]() -> QCoro::Task<void> {
    // Ends with the caller's token or the queue's shutdown, whichever comes first.
    const CancelToken token = cancelToken().child();
    const CancelRegistration stopped = stop.onCancel([token] { token.cancel(); });
    while (!token.isCancelled()) {
      // Draining comes before sleeping, so work starts at once. The second is counted from the end
      // of the drain, so a long pass delays the next tick instead of letting ticks pile up.
      co_await drain(token);
      try {
        co_await m_loopClock.sleepUntil(m_loopClock.now() + 1s, token);
      } catch (const CancelledError&) {
        co_return;
      }
    }
  });
}

// When a pass is already running, the task ends at once, after asking for another pass, and does
// not wait for the work.
QCoro::Task<void> TranscriptionQueue::kick() {
  return call([this]() -> QCoro::Task<void> { co_await drain(cancelToken()); });
}

// Returns without waiting for the pass, unlike kick().
void TranscriptionQueue::wake() {
  post([this] { return drain(cancelToken()); });
}

QCoro::Task<void> TranscriptionQueue::resume() {
  return call([this]() -> QCoro::Task<void> {
    // The pause, the breaker and the hold must all be cleared before draining, since any one of
    // them would stop the pass before its first claim. The status goes out first so that watchers
    // need not wait for the pass to end.
    m_status.pausedReason.reset();
    m_breaker.recordSuccess();
    m_holdUntil.reset();
    m_status.retryNotBefore.reset();
    publishStatus();
    co_await drain(cancelToken());
  });
}

QCoro::Task<void> TranscriptionQueue::drain(CancelToken token) {
  // The flags are plain values: they are touched on the queue's thread, and nothing is awaited
  // between the test and the set below.
  if (m_isProcessing) {
    m_rerunRequested = true;
    co_return;
  }
  m_isProcessing = true;
  // Clears the flag even when a pass ends with an exception; otherwise later calls would take a
  // pass to be running and do nothing.
  struct EndProcessing {
    bool& isProcessing;
    ~EndProcessing() { isProcessing = false; }
  } endProcessing{m_isProcessing};
  for (;;) {
    const bool endedOnRetry = co_await processPass(token);
    // Requests that arrive during a pass merge into one: three wakes while it runs give a single
    // further pass. The flag is cleared here, so a later request counts anew.
    const bool rerun = std::exchange(m_rerunRequested, false);
    // A pass that put a chunk back leaves the next attempt to the next tick.
    if (!rerun || endedOnRetry)
      break;
  }
}

// The result says whether the pass stopped because a chunk is to be tried again, which keeps
// drain() from rerunning at once.
QCoro::Task<bool> TranscriptionQueue::processPass(CancelToken token) {
  bool endedOnRetry = false;
  // Comes before the first claim so that chunks put back here can be claimed in this same pass.
  putBackUnsettledChunks();
  while (!token.isCancelled() && !m_status.pausedReason) {
    const QDateTime now = m_dependencies.now();
    // Looked at before every batch, because the batch before may have opened the breaker or set a
    // hold.
    if (m_breaker.isOpen(now) || (m_holdUntil && *m_holdUntil > now))
      break;
    QList<AudioChunkRecord> chunks;
    try {
      // The claim asks for no more than one batch, and the next waits until the whole batch has
      // ended. With a concurrency of 2 and five chunks pending, the batches are 2, 2 and 1.
      chunks = m_dependencies.database->claimPendingChunks(m_dependencies.concurrency,
                                                           m_dependencies.now());
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "claiming chunks failed:" << error.what();
      break;
    }
    if (chunks.isEmpty())
      break;

    std::vector<std::function<QCoro::Task<Outcome>(CancelToken)>> transcriptions;
    transcriptions.reserve(static_cast<size_t>(chunks.size()));
    // Each task holds its own copy of the chunk, so it does not depend on the list.
    for (const AudioChunkRecord& chunk : chunks)
      transcriptions.emplace_back(
          [this, chunk](CancelToken child) { return transcribeChunk(chunk, std::move(child)); });
    const std::vector<Outcome> outcomes = co_await whenAll(token, std::move(transcriptions));

    const auto any = [&](Outcome wanted) {
      return std::find(outcomes.begin(), outcomes.end(), wanted) != outcomes.end();
    };
    // The breaker hears of a batch once, however many of its chunks failed: two transient failures
    // among three chunks count as one. This is tested before the plain retry, so a batch with both
    // kinds still reaches the breaker.
    if (any(Outcome::transientRetry)) {
      m_breaker.recordTransientFailure(m_dependencies.now());
      endedOnRetry = true;
      break;
    }
    // A plain retry does not touch the breaker; where the service named a delay, handleFailure()
    // has already set the hold.
    if (any(Outcome::retry)) {
      endedOnRetry = true;
      break;
    }
  }
  // Reached however the loop ended, so a paused or idle queue still completes meetings and reports
  // its backlog.
  refreshStatus();
  co_return endedOnRetry;
}

// Takes one claimed chunk to its outcome. Settled means the pass may go on, not that the chunk has
// a transcript: failed chunks and those of deleted meetings are settled as well.
QCoro::Task<TranscriptionQueue::Outcome>
TranscriptionQueue::transcribeChunk(AudioChunkRecord chunk, CancelToken token) {
  AppDatabase& database = *m_dependencies.database;
  const auto ignoreWriteFailure = [&](const char* what, const auto& write) {
    try {
      write();
    } catch (const std::exception& error) {
      qCWarning(engineLog) << what << "of chunk" << chunk.id << "failed:" << error.what();
    }
  };

  std::optional<MeetingRecord> meeting;
  try {
    meeting = database.fetchMeeting(chunk.meetingID);
  } catch (const std::exception& error) {
    // A failed read says nothing about the chunk, so it goes back for another try. Plain retry is
    // returned because the transcription service had no part in it.
    const auto failure =
        ProviderError::transient(localized("读取会议失败：%@", describeError(error)));
    ignoreWriteFailure("requeueing",
                       [&] { (void)database.requeueChunk(chunk.id, failure, m_dependencies.now()); });
    co_return Outcome::retry;
  }
  if (!meeting) {
    const auto failure = ProviderError::invalidInput(localized("片段所属会议不存在"));
    ignoreWriteFailure("failing",
                       [&] { (void)database.failChunk(chunk.id, failure, m_dependencies.now()); });
    co_return Outcome::settled;
  }
  // Nothing is written for the chunk of a deleted meeting.
  if (meeting->deletedAt)
    co_return Outcome::settled;

  AudioPayload payload;
  try {
    // The folder object decides whether the path belongs to the meeting. Either refusal fails the
    // chunk instead of putting it back.
    payload.data =
        MeetingFolder(m_dependencies.rootDirectory, chunk.meetingID).readFile(chunk.relativePath);
  } catch (const MeetingFileError& error) {
    QString message;
    switch (error.errorCase()) {
    case MeetingFileErrorCase::outsideFolder:
      qCWarning(engineLog) << "chunk" << chunk.id << "names a file outside meeting"
                           << chunk.meetingID << "folder; it is not read:" << chunk.relativePath;
      message = localized("片段音频文件不在所属会议的文件夹内，已拒绝读取");
      break;
    case MeetingFileErrorCase::unreadable:
      message = localized("片段音频文件缺失");
      break;
    }
    const auto failure = ProviderError::invalidInput(message);
    ignoreWriteFailure("failing",
                       [&] { (void)database.failChunk(chunk.id, failure, m_dependencies.now()); });
    co_return Outcome::settled;
  }
  // The part after the last slash: "audio/mic/0003.wav" would give "0003.wav".
  payload.fileName = chunk.relativePath.section(u'/', -1);
  payload.mimeType = QStringLiteral("audio/wav");
  payload.duration = std::chrono::duration<double>(chunk.durationSeconds());

  std::optional<ProviderError> failure;
  std::shared_ptr<ASRProvider> provider;
  try {
    // The resolver is asked for each chunk with the configuration of its meeting, so chunks of one
    // batch may go to different providers.
    provider = m_dependencies.resolve(meeting->providerConfigID);
  } catch (const ProviderError& error) {
    failure = error;
  }
  if (failure)
    co_return handleFailure(*failure, chunk);
  Q_ASSERT_X(provider, "TranscriptionQueue", "the resolver gave no transcriber");

  TranscriptionOptions options;
  // The vocabulary is asked for only when the provider can use it; an empty hint leaves the
  // options as they are.
  if (provider->capabilities().supportsHotwords && m_dependencies.vocabulary)
    if (const auto hint = m_dependencies.vocabulary(chunk.meetingID); hint && !hint->isEmpty())
      options.vocabulary = hint->transcriptionText();
  // Asked again just before the audio is handed over, and once more after the reply, since the
  // user may delete the meeting at either time.
  if (isMeetingDeleted(chunk.meetingID))
    co_return Outcome::settled;

  QString rawText;
  try {
    rawText = (co_await provider->transcribe(std::move(payload), options, token)).text;
  } catch (const ProviderError& error) {
    failure = error;
  } catch (const CancelledError&) {
    // Cancellation is passed on to whoever awaits the batch, not counted as a failure of the
    // chunk.
    throw;
  } catch (const std::exception& error) {
    // A transcriber breaking its contract must not strand the chunk.
    qCWarning(engineLog) << "transcriber of chunk" << chunk.id << "failed outside its contract:"
                         << error.what();
    failure = ProviderError::transient(describeError(error));
  }
  if (failure)
    co_return handleFailure(*failure, chunk);
  if (isMeetingDeleted(chunk.meetingID))
    co_return Outcome::settled;
  co_return storeTranscript(chunk, *meeting, rawText);
}

// A blank transcript still completes its chunk, just without a segment, so that silence is not
// transcribed again and again.
TranscriptionQueue::Outcome TranscriptionQueue::storeTranscript(const AudioChunkRecord& chunk,
                                                                const MeetingRecord& meeting,
                                                                const QString& rawText) {
  AppDatabase& database = *m_dependencies.database;
  const QString trimmedText = text::trimmed(rawText);
  std::optional<SegmentDraft> segment;
  if (!trimmedText.isEmpty()) {
    QList<ReplacementRule> rules;
    try {
      for (const CorrectionRuleRecord& rule : database.fetchEnabledCorrectionRules(chunk.meetingID))
        rules.append(ReplacementRule{.variant = rule.fromText, .target = rule.toText});
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "reading the correction rules of meeting" << chunk.meetingID
                           << "failed; the transcript is stored uncorrected:" << error.what();
    }
    // `text` is trimmed and corrected, while `rawText` keeps the reply exactly as it came, outer
    // spaces included.
    segment = SegmentDraft{.track = chunk.track,
                           .speakerLabel = Timeline::speakerLabel(chunk.track, meeting.captureMode),
                           .startMs = chunk.startMs,
                           .endMs = chunk.endMs,
                           .text = TextReplacer::apply(trimmedText, rules, {}).text,
                           .rawText = rawText};
  }

  // A failed write is tried once more (a busy or briefly full disk), then the chunk goes
  // back to pending so that it is not left transcribing for the rest of the run.
  QString writeError;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      const bool stored = database.completeChunk(chunk.id, segment, m_dependencies.now());
      // Success is recorded after the write, not after the reply, because a transcript that could
      // not be stored counts as a transient failure.
      m_breaker.recordSuccess();
      // Listeners hear of a segment only when one was stored and the meeting was not deleted
      // meanwhile.
      if (stored && segment && !isMeetingDeleted(chunk.meetingID) && m_dependencies.onSegmentsAdded)
        m_dependencies.onSegmentsAdded(chunk.meetingID);
      return Outcome::settled;
    } catch (const MeetingDeletionError&) {
      return Outcome::settled;  // the meeting or chunk went meanwhile: nothing to keep
    } catch (const std::exception& error) {
      writeError = describeError(error);
    }
  }
  qCWarning(engineLog) << "storing the transcript of chunk" << chunk.id
                       << "failed; it goes back to pending:" << writeError;
  const auto failure = ProviderError::transient(localized("保存转写结果失败：%@", writeError));
  try {
    (void)database.requeueChunk(chunk.id, failure, m_dependencies.now());
  } catch (const MeetingDeletionError&) {
    return Outcome::settled;
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "putting chunk" << chunk.id
                         << "back failed too; it is put back before the next claim:"
                         << error.what();
    // Remembered in memory, as the database could not be told; putBackUnsettledChunks() tries
    // again at the start of the next pass.
    m_unsettledChunks.insert(chunk.id);
  }
  return Outcome::transientRetry;
}

void TranscriptionQueue::putBackUnsettledChunks() {
  for (auto it = m_unsettledChunks.begin(); it != m_unsettledChunks.end();) {
    const auto failure = ProviderError::transient(localized("保存转写结果失败，片段将重新转写"));
    try {
      (void)m_dependencies.database->requeueChunk(*it, failure, m_dependencies.now());
    } catch (const MeetingDeletionError&) {
      // Gone with its meeting: nothing to put back.
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "putting chunk" << *it << "back failed again:" << error.what();
      // The id stays in the set for the next pass. Stepping on by hand is needed because the loop
      // header does not advance; on the other path erase() returns the next position.
      ++it;
      continue;
    }
    it = m_unsettledChunks.erase(it);
  }
}

// Carries out what QueuePolicy makes of the error: pause the queue, fail the chunk, or try again.
// The chunk's row is written first in each case, and a failed write is logged without changing the
// outcome.
TranscriptionQueue::Outcome TranscriptionQueue::handleFailure(const ProviderError& error,
                                                              const AudioChunkRecord& chunk) {
  if (isMeetingDeleted(chunk.meetingID))
    return Outcome::settled;
  AppDatabase& database = *m_dependencies.database;
  const QDateTime now = m_dependencies.now();
  const auto write = [&](const char* what, auto&& store) {
    try {
      (void)store();
    } catch (const std::exception& failure) {
      qCWarning(engineLog) << what << "of chunk" << chunk.id << "failed:" << failure.what();
    }
  };
  const QueueAction action = QueuePolicy::action(error);
  if (const auto* pause = std::get_if<QueueAction::PauseQueue>(&action.value)) {
    // The error is not the chunk's fault alone, so the chunk returns to the queue and is there
    // after resume(). Settled is enough as outcome, since the pass stops on the pause reason.
    write("requeueing", [&] { return database.requeueChunk(chunk.id, error, now); });
    qCInfo(engineLog) << "the queue pauses:" << pause->reason;
    m_status.pausedReason = pause->reason;
    return Outcome::settled;
  }
  if (std::holds_alternative<QueueAction::FailChunk>(action.value)) {
    write("failing", [&] { return database.failChunk(chunk.id, error, now); });
    return Outcome::settled;
  }
  // Retry is the one action left here; std::get would throw on another.
  const auto& retry = std::get<QueueAction::Retry>(action.value);
  write("requeueing", [&] { return database.requeueChunk(chunk.id, error, now); });
  // Without a delay from the service the breaker sets the pace. With one, the hold does, and the
  // breaker is left out.
  if (!retry.after)
    return Outcome::transientRetry;
  m_holdUntil = extendedHold(m_holdUntil, now, *retry.after);
  return Outcome::retry;
}

// A meeting that is missing or cannot be read counts as not deleted, so a passing read error does
// not throw away a transcript.
bool TranscriptionQueue::isMeetingDeleted(const QString& meetingID) const {
  try {
    const auto meeting = m_dependencies.database->fetchMeeting(meetingID);
    return meeting && meeting->deletedAt;
  } catch (const std::exception&) {
    return false;
  }
}

void TranscriptionQueue::refreshStatus() {
  AppDatabase& database = *m_dependencies.database;
  QStringList completed;
  try {
    // When this fails the list stays empty, so no meeting is announced as completed.
    completed = database.completeFinishedMeetings(m_dependencies.now());
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "completing finished meetings failed:" << error.what();
  }
  if (!completed.isEmpty() && m_dependencies.onMeetingsCompleted)
    m_dependencies.onMeetingsCompleted(completed);

  try {
    m_status.pendingSeconds = database.pendingTranscriptionSeconds();
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "reading the backlog failed:" << error.what();
    // An unreadable backlog is shown as 0 seconds, and the level below follows from that.
    m_status.pendingSeconds = 0;
  }
  m_status.backlog = BacklogPolicy::level(m_status.pendingSeconds);

  const QDateTime now = m_dependencies.now();
  // Both the breaker and the hold must be over before a claim, so the later one counts, and times
  // already past are left out. At 12:00:00, with 12:00:30 and 12:01:00 set, the result is
  // 12:01:00; after that moment it is none.
  std::optional<QDateTime> notBefore;
  for (const auto& until : {m_breaker.openUntil, m_holdUntil})
    if (until && *until > now && (!notBefore || *until > *notBefore))
      notBefore = until;
  m_status.retryNotBefore = notBefore;
  publishStatus();
}

void TranscriptionQueue::publishStatus() {
  m_statusUpdates->push(m_status);
}

} // namespace tov
