/*
 * Titles a meeting from its current note with one model call. The public operations go through
 * generate() to run(), which marks the meeting as running, reads the meeting and its note, picks a
 * model, asks it under a timeout, cleans the answer and stores it. Automatic runs add checks that
 * pass a meeting over with an empty failure text; requested runs skip those checks. Failures come
 * back as results, and the meeting is checked again after the model's answer because it may be
 * deleted during the wait.
 */
#include "TovCore/Support/ErrorText.h"
#include "TovEngine/TitleRunner.h"

#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/ModelCall.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <algorithm>

namespace tov {

namespace {

QString meetingDeleted() { return localized("会议已删除"); }

// Removes the meeting from the running set however the run ends.
class RunningMark {
public:
  // Holds a reference to the runner's set, so the mark must not outlive the runner. It lives in
  // the coroutine frame of run() and covers the wait for the model too.
  RunningMark(QSet<QString>& running, QString meetingID)
      : m_running(running), m_meetingID(std::move(meetingID)) {
    m_running.insert(m_meetingID);
  }
  ~RunningMark() { m_running.remove(m_meetingID); }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

private:
  QSet<QString>& m_running;
  QString m_meetingID;
};

} // namespace

TitleRunner::TitleRunner(Services services) : m_services(std::move(services)) {
  // From here on the clock is never null, so run() can dereference it unchecked.
  if (!m_services.clock)
    m_services.clock = &MonotonicClock::steady();
}

TitleRunner::~TitleRunner() = default;

// The operations hand their work to call() and return its task: a lambda made inside an
// awaited expression is destroyed twice by g++ 12.

QCoro::Task<TitleRegenerateResult> TitleRunner::generate(QString meetingID,
                                                          bool onlyIfDefaultTitle) {
  return call([this, meetingID = std::move(meetingID), onlyIfDefaultTitle] {
    return run(meetingID, onlyIfDefaultTitle);
  });
}

QCoro::Task<void> TitleRunner::autoGenerate(QString meetingID) {
  QCoro::Task<TitleRegenerateResult> titling = generate(std::move(meetingID), true);
  (void)co_await std::move(titling);
}

QCoro::Task<TitleRegenerateResult> TitleRunner::regenerate(QString meetingID) {
  return generate(std::move(meetingID), false);
}

QCoro::Task<bool> TitleRunner::isRunning(QString meetingID) {
  return call([this, meetingID = std::move(meetingID)] { return m_running.contains(meetingID); });
}

// When the configurations cannot be read, the list stays empty, no job can match it, and the
// default configuration is the answer.
std::optional<QString> TitleRunner::providerConfigID(const NoteVersionRecord& note) const {
  QList<ProviderConfigRecord> configs;
  try {
    configs = m_services.database->fetchProviderConfigsOfKind(ProviderKind::llm);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "titles: cannot read the language models:" << error.what();
  }
  if (note.jobID) {
    std::optional<StoredBriefingJob> job;
    try {
      job = m_services.database->fetchStoredBriefingJob(*note.jobID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "titles: cannot read notes job" << *note.jobID << ":"
                           << error.what();
    }
    // The job keeps the id of its configuration even if that was removed later, so the id counts
    // only when it is still among the language models.
    if (job && std::any_of(configs.begin(), configs.end(), [&](const ProviderConfigRecord& c) {
          return c.id == job->providerConfigID;
        }))
      return job->providerConfigID;
  }
  return m_services.defaultConfigID();
}

// A meeting that is missing or cannot be read counts as gone, so run() then gives up without
// writing a title.
bool TitleRunner::isMeetingAlive(const QString& meetingID) const {
  try {
    const std::optional<MeetingRecord> meeting = m_services.database->fetchMeeting(meetingID);
    return meeting && !meeting->deletedAt;
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "titles: cannot read meeting" << meetingID << ":" << error.what();
    return false;
  }
}

QCoro::Task<TitleRegenerateResult> TitleRunner::run(QString meetingID, bool onlyIfDefaultTitle) {
  // Nothing is awaited between this check and the mark below, so two requests on the runner's
  // thread cannot both pass.
  if (m_running.contains(meetingID))
    co_return TitleRegenerateResult::busy();
  const RunningMark mark(m_running, meetingID);
  AppDatabase& database = *m_services.database;

  std::optional<MeetingSnapshot> snapshot;
  try {
    snapshot = database.fetchMeetingSnapshot(meetingID);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "titles: cannot read meeting" << meetingID << ":" << error.what();
  }
  if (!snapshot || snapshot->meeting.deletedAt)
    co_return TitleRegenerateResult::failed(meetingDeleted());
  // The empty text tells the caller that the meeting was passed over, not that something went
  // wrong.
  if (onlyIfDefaultTitle && snapshot->meeting.titleSource != MeetingTitleSource::byDefault)
    co_return TitleRegenerateResult::failed({});

  std::optional<NoteVersionRecord> note;
  try {
    const QList<NoteVersionRecord> versions = database.fetchNoteVersions(meetingID);
    const auto current = std::find_if(versions.begin(), versions.end(),
                                      [](const NoteVersionRecord& v) { return v.isCurrent; });
    if (current != versions.end())
      note = *current;
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "titles: cannot read the notes of" << meetingID << ":" << error.what();
  }
  if (!note || note->body.trimmed().isEmpty())
    co_return TitleRegenerateResult::failed(localized("这场会议还没有纪要，无法提炼标题"));

  if (onlyIfDefaultTitle) {
    // The length of the meeting is the latest segment end, whatever order the segments come in; a
    // meeting without segments counts as 0. A last end of 75500 ms is passed on as 75.5 seconds.
    std::int64_t lastEndMs = 0;
    for (const SegmentRecord& segment : snapshot->segments)
      lastEndMs = std::max(lastEndMs, segment.endMs);
    if (!MeetingTitleRules::shouldGenerate(static_cast<double>(lastEndMs) / 1000.0, note->body))
      co_return TitleRegenerateResult::failed({});
  }
  // Lets go of the transcript before the long wait for the model; nothing below needs it.
  snapshot.reset();

  const std::optional<QString> configID = providerConfigID(*note);
  if (!configID)
    co_return TitleRegenerateResult::noLLM();
  // A missing configuration is told apart from other failures, so that the caller gets noLLM
  // rather than an error text.
  ResolvedModel model;
  try {
    model = m_services.resolve(*configID);
  } catch (const ModelConfigurationMissingError&) {
    co_return TitleRegenerateResult::noLLM();
  } catch (const ProviderError& error) {
    co_return TitleRegenerateResult::failed(error.message());
  } catch (const std::exception& error) {
    co_return TitleRegenerateResult::failed(describeError(error));
  }

  LLMRequest request{MeetingTitleRules::prompt(note->body), MeetingTitleRules::maxOutputTokens,
                     ThinkingMode::off};
  const std::shared_ptr<LLMProvider> provider = model.provider;
  // The coroutine reads `provider` and `request` from the closure, so the closure has to live
  // until the reply is there. The shared pointer keeps the provider alive as long.
  const ModelOperation ask = [provider, request](CancelToken token) -> QCoro::Task<LLMCallResult> {
    QCoro::Task<LLMResponse> reply = provider->complete(request, LLMProgress(), std::move(token));
    LLMResponse response = co_await std::move(reply);
    co_return LLMCallResult{response.text, response.finishReason,
                            response.finishReason.isTruncated(), response.usage, 0};
  };
  QCoro::Task<ModelCallResult> timed = callWithTimeout(
      m_services.timeoutSeconds,
      localized("提炼标题超时（超过 %lld 秒）", static_cast<long long>(m_services.timeoutSeconds)),
      ask, cancelToken(), *m_services.clock);
  const ModelCallResult outcome = co_await std::move(timed);
  if (const auto* error = std::get_if<ProviderError>(&outcome))
    co_return TitleRegenerateResult::failed(error->message());

  // A ProviderError has returned above, so the outcome holds an LLMCallResult here.
  const std::optional<QString> title =
      MeetingTitleRules::clean(std::get<LLMCallResult>(outcome).text);
  if (!title)
    co_return TitleRegenerateResult::failed(localized("没有得到合适的标题，请稍后重试"));
  // The snapshot was read before the model was asked, so its deletion mark may be out of date by
  // now.
  if (!isMeetingAlive(meetingID))
    co_return TitleRegenerateResult::failed(meetingDeleted());

  const QDateTime now = m_services.now();
  try {
    // An automatic title goes through a call that can decline, which ends the run silently. A
    // requested one is stored whatever the title's source was, since the user asked for it.
    if (onlyIfDefaultTitle) {
      if (!database.setGeneratedMeetingTitle(meetingID, *title, now))
        co_return TitleRegenerateResult::failed({});
    } else {
      database.renameMeeting(meetingID, *title, MeetingTitleSource::generated, now);
    }
  } catch (const std::exception& error) {
    co_return TitleRegenerateResult::failed(describeError(error));
  }
  co_return TitleRegenerateResult::renamed(*title);
}

} // namespace tov
