#pragma once

#include "TovCore/LLM/PromptCustomization.h"
#include "TovCore/Notes/BriefingSourceSegment.h"
#include "TovCore/Support/Actor.h"
#include "TovCore/Support/NewestBuffer.h"
#include "TovEngine/BriefingProgress.h"
#include "TovEngine/ResolvedModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class BriefingCallPurpose;
class LLMProvider;
struct BriefingJobState;
struct MeetingSnapshot;
struct StoredBriefingJob;
struct VocabularyHint;
enum class BriefingTrigger;
enum class DetailLevel;
enum class NoteForm;
enum class OutputLanguage;

// Writes meetings' notes: accepts requests, keeps them in one queue in memory and runs one
// at a time over all meetings, each as a stored notes job of model calls that can be
// continued after a stop, a cancellation or a crash. See TovEngine/README.md for who calls it.
//
// An actor: every operation below may be awaited from any thread running an event loop and
// runs on the runner's thread without suspending, except the job run itself, which awaits
// model calls and retry waits while the runner serves other calls. Store reads and writes
// are short blocking calls on the runner's thread. No operation throws: user requests
// return a refusal text (nothing when queued), background ones report nothing.
class BriefingRunner final : public Actor {
public:
  struct Request {
    QString meetingID;
    NoteForm form;
    DetailLevel detail;
    QString providerConfigID;  // the language-model configuration
    BriefingTrigger trigger;
    std::optional<QString> resumeJobID;  // the stored job to continue; none starts a new one
    std::optional<PromptCustomization> prompt;  // none: the built-in prompt
    OutputLanguage outputLanguage;
  };

  using ResolvedModel = ::tov::ResolvedModel;

  // What the runner is built with; every closure may be called from any thread.
  struct Services {
    std::shared_ptr<AppDatabase> database;
    // The chat-completion provider of a configuration; throws ProviderError when it cannot
    // be built (a missing configuration, a missing key).
    std::function<ResolvedModel(const QString& providerConfigID)> resolve;
    std::function<QDateTime()> now;
    // Waits before an automatic retry and resumes on the thread that awaited it; throws
    // CancelledError promptly once the token fires. monotonicSleep() in production.
    std::function<QCoro::Task<void>(std::chrono::duration<double> length, CancelToken token)> sleep;
    // The date a finished note names in its header.
    std::function<QString(const QDateTime&)> formatDate;
    // After an automatically triggered note was stored; starts titling and knowledge work.
    std::function<void(const QString& meetingID)> onAutoNoteCommitted;
    // The library vocabulary for a meeting's prompts, or none.
    std::function<std::optional<VocabularyHint>(const QString& meetingID)> vocabulary;
  };

  // The newest 8 values not yet taken; an empty value means that no notes job runs.
  using ProgressStream = NewestBuffer<std::optional<BriefingProgress>, 8>;

  // A meeting's transcript as the notes are written from it.
  struct Source {
    QList<BriefingSourceSegment> segments;  // speech, failed-chunk placeholders, pauses
    std::int64_t failedChunkCount = 0;

    // Whether some segment is speech.
    [[nodiscard]] bool hasContent() const;
  };

  // Construct, then start(); makeActor() does both.
  explicit BriefingRunner(Services services);
  ~BriefingRunner() override;

  // Any thread, without entering the runner; read it on one thread only.
  [[nodiscard]] std::shared_ptr<ProgressStream> progressUpdates() const { return m_progress; }

  // Queues automatic notes (synthesis, balanced, the default configuration and notes
  // template) for meetings whose transcription finished, at most once per meeting ever:
  // a meeting with any stored job is skipped. Unreadable meetings are skipped.
  QCoro::Task<void> autoGenerate(QStringList meetingIDs);
  // A manual request. `outputLanguage` none: the stored setting.
  QCoro::Task<std::optional<QString>> generate(QString meetingID, NoteForm form,
                                               DetailLevel detail, QString providerConfigID,
                                               std::optional<PromptCustomization> prompt,
                                               std::optional<OutputLanguage> outputLanguage);
  // Continues the meeting's newest stored job unless it is completed.
  QCoro::Task<std::optional<QString>> resume(QString meetingID);
  // Drops the meeting's queued requests (a queued resume of a job still pending or running
  // stores that job cancelled) and stops its running job, which stores itself cancelled.
  QCoro::Task<void> cancel(QString meetingID);
  // Requeues every stored job still pending or running: after a restart.
  QCoro::Task<void> resumeInterruptedJobs();
  QCoro::Task<std::optional<QString>> enqueue(Request request);

  // Pure helpers.
  [[nodiscard]] static QString progressStepText(const BriefingCallPurpose& purpose,
                                                std::int64_t totalParts);
  // A stopped (partial or failed) job's stop reason with the hint that the template may be
  // at fault, once.
  [[nodiscard]] static BriefingJobState appendingTemplateHint(BriefingJobState state);
  [[nodiscard]] static Source sourceSegments(const MeetingSnapshot& snapshot);
  // The production date formatter of a note's header: the instant in local time as
  // "yyyy/MM/dd HH:mm" (24-hour), with the current locale's digits.
  [[nodiscard]] static QString dateText(const QDateTime& instant);
  // The production sleep: cancellable, on the monotonic clock.
  [[nodiscard]] static QCoro::Task<void> monotonicSleep(std::chrono::duration<double> length,
                                                        CancelToken token);

private:
  // How the running job may be stopped: `token` fires for a user's cancel and for the
  // runner's shutdown, `byUser` only for the former. Shutdown leaves the stored job as it
  // stands, so that it is resumed at the next start.
  struct RunControl {
    CancelToken token;
    CancelToken byUser;
  };
  struct Current {
    QString meetingID;
    RunControl control;
  };
  enum class SaveResult { saved, meetingGone, failed };

  // On the runner's thread.
  std::optional<QString> enqueueRequest(Request request);
  void startNext();
  QCoro::Task<void> runThenStartNext(Request request, RunControl control);
  QCoro::Task<void> run(Request request, RunControl control);
  [[nodiscard]] bool isMeetingGone(const QString& meetingID) const;
  [[nodiscard]] OutputLanguage storedOutputLanguage() const;
  [[nodiscard]] static Request resumeRequest(const QString& meetingID,
                                             const StoredBriefingJob& stored);
  // A stored job this run does not continue, with its own meeting, configuration and
  // trigger; a failure is logged.
  void saveStoredJob(const StoredBriefingJob& stored, const BriefingJobState& state) const;

  Services m_services;
  // Runner's thread only.
  QList<Request> m_pending;  // oldest first
  std::optional<Current> m_current;
  // Shared with readers on other threads; the buffer has its own lock.
  std::shared_ptr<ProgressStream> m_progress;
};

} // namespace tov
