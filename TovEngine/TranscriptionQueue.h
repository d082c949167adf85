#pragma once

#include "TovCore/Meeting/CircuitBreaker.h"
#include "TovCore/Support/Actor.h"
#include "TovCore/Support/NewestBuffer.h"
#include "TovEngine/QueueStatus.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class ASRProvider;
class MonotonicClock;
class ProviderError;
struct AudioChunkRecord;
struct MeetingRecord;
struct VocabularyHint;

// Turns pending audio chunks into transcript segments in the background: claims them in
// the store's order, at most `concurrency` at a time, sends each chunk file to its meeting's
// speech-to-text service, applies the correction rules and stores the segment while marking
// the chunk done. Decides what a failure means (retry, hold, pause, give up), opens a circuit
// breaker on repeated transient failures, completes finished meetings and publishes a
// QueueStatus after every pass.
//
// An actor: all state lives on its own thread; the operations below may be awaited from
// any thread that runs a Qt event loop. While a pass awaits the speech service, kick(),
// resume() and ticks only ask for another pass.
class TranscriptionQueue final : public Actor {
public:
  // The meeting's transcriber for a configuration id; throws ProviderError. Called on the
  // queue's thread; may block briefly (store and keyring reads).
  using Resolve = std::function<std::shared_ptr<ASRProvider>(const QString& configID)>;
  // The current wall-clock time: breaker, holds and the store's timestamps.
  using Now = std::function<QDateTime()>;
  // Called on the queue's thread; must only start work elsewhere and return.
  using MeetingsCompleted = std::function<void(const QStringList& meetingIDs)>;
  using SegmentsAdded = std::function<void(const QString& meetingID)>;
  // The vocabulary hint of a meeting, or none; asked only for services that take hotwords.
  using Vocabulary = std::function<std::optional<VocabularyHint>(const QString& meetingID)>;

  struct Dependencies {
    std::shared_ptr<AppDatabase> database;
    QString rootDirectory;  // every chunk's relativePath starts here
    Resolve resolve;
    Now now;
    int concurrency = 2;  // chunks in flight at most
    MeetingsCompleted onMeetingsCompleted;
    SegmentsAdded onSegmentsAdded;
    Vocabulary vocabulary;
    // Paces the run loop's ticks; must outlive the queue.
    const MonotonicClock* loopClock = nullptr;  // none: the steady clock
  };

  using StatusBuffer = NewestBuffer<QueueStatus, 1>;

  explicit TranscriptionQueue(Dependencies dependencies);
  ~TranscriptionQueue() override;

  // The status stream, newest value only; a value is added at the end of every pass and by
  // resume(). Any thread.
  [[nodiscard]] std::shared_ptr<StatusBuffer> statusUpdates() const { return m_statusUpdates; }

  // Drains, then waits a second on the loop clock, over and over; returns once `stop` fires
  // (or the queue shuts down), after the pass in progress has ended.
  [[nodiscard]] QCoro::Task<void> runLoop(CancelToken stop);
  // Drains now; returns when that drain ends, or at once when a drain is already running
  // (which then makes another pass).
  [[nodiscard]] QCoro::Task<void> kick();
  // The same without waiting: asks for a drain and returns at once. Any thread, also one
  // without an event loop (the chunk-row writer's). Nothing happens once shutdown has begun.
  void wake();
  // The user's request to go on after a pause, an open breaker or a hold: clears them,
  // publishes the status and drains.
  [[nodiscard]] QCoro::Task<void> resume();

private:
  enum class Outcome {
    settled,         // nothing more to do for the chunk now
    retry,           // back to pending; does not count towards the breaker
    transientRetry,  // back to pending; counts towards the breaker
  };

  QCoro::Task<void> drain(CancelToken token);
  QCoro::Task<bool> processPass(CancelToken token);
  QCoro::Task<Outcome> transcribeChunk(AudioChunkRecord chunk, CancelToken token);
  Outcome handleFailure(const ProviderError& error, const AudioChunkRecord& chunk);
  Outcome storeTranscript(const AudioChunkRecord& chunk, const MeetingRecord& meeting,
                          const QString& rawText);
  void putBackUnsettledChunks();
  [[nodiscard]] bool isMeetingDeleted(const QString& meetingID) const;
  void refreshStatus();
  void publishStatus();

  const Dependencies m_dependencies;
  const MonotonicClock& m_loopClock;
  const std::shared_ptr<StatusBuffer> m_statusUpdates;

  // Everything below: the queue's thread only.
  QueueStatus m_status;
  CircuitBreaker m_breaker;
  std::optional<QDateTime> m_holdUntil;
  bool m_isProcessing = false;
  bool m_rerunRequested = false;
  // Transcribed chunks whose results could not be stored nor the chunks put back: still
  // transcribing in the store, put back to pending before the next claim.
  QSet<QString> m_unsettledChunks;
};

} // namespace tov
