#pragma once

#include "TovCore/Support/Actor.h"
#include "TovEngine/RunnerServices.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class MonotonicClock;
struct VocabularyHint;

// Extracts knowledge candidates (people, todos, cards, hotwords, corrections) from
// meetings' current notes with the language model, one meeting at a time, the others
// waiting in the order they came. Each meeting has one job row that tells the knowledge tab
// how its latest extraction went. See TovEngine/README.md for who calls it.
//
// An actor: the operations may be awaited from any thread running an event loop and run on
// the runner's thread; an extraction awaits the model there while other calls go on. Store
// reads and writes are short blocking calls on that thread. Nothing throws.
class SedimentRunner final : public Actor {
public:
  enum class Refusal { noNote, noConfig, busy };

  // `sleep` waits before a retry.
  struct Services : RunnerServices {
    double timeoutSeconds = 90;  // of one model call
  };

  // The display text of a refusal.
  [[nodiscard]] static QString message(Refusal refusal);

  // Construct, then start(); makeActor() does both.
  explicit SedimentRunner(Services services);
  ~SedimentRunner() override;

  // After automatic notes: extracts a meeting that never had a knowledge job.
  QCoro::Task<void> autoExtract(QString meetingID);
  // The user's request; none means queued.
  QCoro::Task<std::optional<Refusal>> requestExtraction(QString meetingID);
  // At start: queues the meetings whose job was still running, least recently saved first.
  QCoro::Task<void> resumePendingJobs();
  // Whether the meeting is being extracted or waits.
  QCoro::Task<bool> isExtracting(QString meetingID);

private:
  struct Current {
    QString meetingID;
  };
  struct ChunkResult;

  // On the runner's thread.
  bool enqueue(const QString& meetingID);
  void startNext();
  QCoro::Task<void> runThenStartNext(QString meetingID);
  QCoro::Task<void> run(QString meetingID);
  QCoro::Task<ChunkResult> extractChunk(QString chunk, QString title,
                                        std::optional<VocabularyHint> hint,
                                        std::shared_ptr<LLMProvider> provider);
  [[nodiscard]] bool isMeetingGone(const QString& meetingID) const;

  Services m_services;
  // Runner's thread only. A meeting is at most once in both together.
  QStringList m_pending;
  std::optional<Current> m_current;
};

} // namespace tov
