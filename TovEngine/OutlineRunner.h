#pragma once

#include "TovCore/Support/Actor.h"
#include "TovCore/Support/NewestBuffer.h"
#include "TovEngine/OutlineActivity.h"
#include "TovEngine/RunnerServices.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class MonotonicClock;
struct VocabularyHint;
enum class OutlineRunMode;
enum class OutlineStatus;

// Keeps a live two-level outline of every meeting while it is recorded and completes it
// once its transcription is done. Over all meetings one outline job runs at a time: a live
// pass (decide whether a model round is due and run at most one) or a drain (rounds in
// batches until the transcript is covered, at most 16 per request). Jobs, their schedule
// and wake-ups live in memory; the outline and its status are stored. See
// TovEngine/README.md for who calls it.
//
// An actor: the operations may be awaited from any thread running an event loop and run on
// the runner's thread; a job awaits the model, its time limit and its waits there while
// other calls go on. Store reads and writes are short blocking calls on that thread. Only
// requestDrain() answers (a refusal text); nothing throws.
class OutlineRunner final : public Actor {
public:
  struct Timeouts {
    double live = 35;   // seconds of one live round
    double drain = 45;  // seconds of one drain round
  };

  // `sleep` waits for wake-ups and before a drain's retry.
  struct Services : RunnerServices {
    Timeouts timeouts;
  };

  struct Job {
    enum class Kind { live, drain };
    Kind kind = Kind::live;
    QString meetingID;
    bool reset = false;   // drain: discard the stored outline first
    bool manual = false;  // drain: asked for by the user

    friend bool operator==(const Job&, const Job&) = default;
  };

  // The newest 16 values not yet taken.
  using ActivityStream = NewestBuffer<OutlineActivityUpdate, 16>;

  // Construct, then start(); makeActor() does both.
  explicit OutlineRunner(Services services);
  ~OutlineRunner() override;

  // Any thread, without entering the runner; one consumer.
  [[nodiscard]] std::shared_ptr<ActivityStream> activityUpdates() const { return m_activity; }

  // New transcript of a meeting: a live pass, unless its outline work has stopped.
  QCoro::Task<void> segmentsAdded(QString meetingID);
  // Meetings whose transcription finished: a drain of each, unless stopped.
  QCoro::Task<void> meetingsCompleted(QStringList meetingIDs);
  // The user's "补完大纲": a refusal text, or none when the drain is queued.
  QCoro::Task<std::optional<QString>> requestDrain(QString meetingID, bool reset);
  // Drops the meeting's jobs and wake-ups and stops its running job.
  QCoro::Task<void> cancel(QString meetingID);
  // At start: a drain of every meeting whose outline is unfinished.
  QCoro::Task<void> resumeDrains();

private:
  struct Runtime;
  struct RoundResult;
  struct Current {
    Job job;
    CancelToken token;  // fires for cancel() and for the runner's shutdown
  };

  // On the runner's thread.
  [[nodiscard]] bool isMeetingGone(const QString& meetingID) const;
  bool enqueue(const Job& job);
  void startNext();
  QCoro::Task<void> runJob(Job job, CancelToken token);
  QCoro::Task<void> runLive(QString meetingID, CancelToken token);
  QCoro::Task<RoundResult> runRound(QString meetingID, OutlineRunMode mode, bool manual,
                                    std::int64_t batchNumber, CancelToken token);
  QCoro::Task<void> runDrain(QString meetingID, bool reset, bool manual, CancelToken token);
  void applyRunResult(const QString& meetingID, const RoundResult& result);
  void scheduleWake(const QString& meetingID, const QDateTime& at);
  QCoro::Task<void> wakeAfter(QString meetingID, std::chrono::duration<double> delay,
                              CancelToken token, QUuid wakeToken);
  void handleWake(const QString& meetingID, const QUuid& wakeToken, bool enqueueLive);
  void clearWake(const QString& meetingID);
  void storeStatus(const QString& meetingID, OutlineStatus status, const QString& lastError) const;
  // A cancelled meeting whose stored status still says work is going on is left partial.
  void settleCancelledStatus(const QString& meetingID) const;
  void publish(const QString& meetingID, std::optional<OutlineActivity> activity);
  Runtime& runtime(const QString& meetingID);

  Services m_services;
  // Runner's thread only.
  QHash<QString, std::shared_ptr<Runtime>> m_runtimes;
  QList<Job> m_pending;  // first runs first
  std::optional<Current> m_current;
  // Shared with the reader; the buffer has its own lock.
  std::shared_ptr<ActivityStream> m_activity;
};

} // namespace tov
