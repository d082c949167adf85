#pragma once

#include "TovAudio/AudioCapture.h"
#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/CaptureSummary.h"
#include "TovAudio/ChunkFile.h"
#include "TovCore/Support/Actor.h"
#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/SharedTask.h"
#include "TovEngine/Recording/RecordingPhase.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tov {

class AppDatabase;
class BufferRouter;
class CaptureError;
class SleepInhibitor;
struct ProviderCapabilities;

// The one live recording of the application: owns the capture while the user is on the
// new-recording form (level monitoring), turns it into a recording (meeting row, recorder
// hub), and finishes the recording at stop (capture stopped, hub finished, meeting marked
// finishing, transcription queue woken). A running recording's capture can be paused,
// suspended and resumed with a new capture. While a recording runs, a sleep inhibitor is
// held where logind offers one.
//
// Main thread: every operation and every property. The capture's buffers never pass
// through it: they go from the capture's threads to the router and the hub. The
// asynchronous operations interleave only at their awaits; the phase checks at the top of
// each entry point settle the races. Properties notify only when their value changes.
// The session may be destroyed while an operation waits on the capture: the operation then
// ends without touching it (no phase change, no summary), stopping a capture it started.
class RecordingSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(tov::RecordingPhase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(bool isSuspended READ isSuspended NOTIFY isSuspendedChanged)
  Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
  Q_PROPERTY(qint64 completedRecordedMs READ completedRecordedMs NOTIFY completedRecordedMsChanged)
  Q_PROPERTY(tov::AudioLevels levels READ levels NOTIFY levelsChanged)
  Q_PROPERTY(QString captureWarning READ captureWarning NOTIFY captureWarningChanged)
  Q_PROPERTY(bool storageFull READ storageFull NOTIFY storageFullChanged)

public:
  using MakeCapture = std::function<std::shared_ptr<AudioCapture>(CaptureMode)>;
  using Now = std::function<QDateTime()>;
  // Finalises the full tracks of a meeting folder (absolute path); runs on a background
  // thread and throws on failure.
  using FinalizeAudio = std::function<void(const QString& meetingFolder)>;
  // Main thread: the recording's meeting and what interrupted its capture.
  using InterruptionHandler = std::function<void(const QString& meetingID, CaptureInterruption)>;

  struct Dependencies {
    std::shared_ptr<AppDatabase> database;
    QString rootDirectory;
    MakeCapture makeCapture;
    Now now;
    FullTrackEncoding fullTrackEncoding = FullTrackEncoding::uncompressed;
    FinalizeAudio finalizeAudio;
    // Wakes the transcription queue; any thread, must only hand work on.
    std::function<void()> onChunkRegistered;
    // Held while a recording runs; none: no inhibitor.
    std::shared_ptr<SleepInhibitor> sleepInhibitor;
    // Pauses before retrying a chunk row or the stop's status write; defaults when empty.
    std::vector<std::chrono::milliseconds> retryDelays;
  };

  explicit RecordingSession(Dependencies dependencies, QObject* parent = nullptr);
  ~RecordingSession() override;

  [[nodiscard]] const RecordingPhase& phase() const { return m_phase; }
  [[nodiscard]] bool isSuspended() const { return m_isSuspended; }
  [[nodiscard]] bool isPaused() const { return m_isPaused; }
  [[nodiscard]] qint64 completedRecordedMs() const { return m_completedRecordedMs; }
  [[nodiscard]] const AudioLevels& levels() const { return m_levels; }
  // Empty when there is none.
  [[nodiscard]] const QString& captureWarning() const { return m_captureWarning; }
  [[nodiscard]] bool storageFull() const { return m_storageFull; }
  // The live length while a recording is attached, else completedRecordedMs; not observable.
  [[nodiscard]] qint64 recordedMs() const;
  // Chunk files of the last stopped recording whose rows could not be stored; their files
  // stay on disk for recovery.
  [[nodiscard]] const std::vector<ChunkFile>& unregisteredChunks() const {
    return m_unregisteredChunks;
  }
  // Whether `meetingID` has stopped but the store has not yet taken its finishing mark (a
  // full disk, say).
  [[nodiscard]] bool awaitsFinishingMark(const QString& meetingID) const {
    return m_meetingsToMarkFinishing.contains(meetingID);
  }
  // Whether this session has stopped a recording of `meetingID`: it is not being recorded,
  // whatever a stored status that has not caught up says.
  [[nodiscard]] bool hasStopped(const QString& meetingID) const {
    return m_stoppedMeetings.contains(meetingID);
  }

  // Never fail; a failed start ends in the phase failed with the text to show.
  [[nodiscard]] QCoro::Task<void> startMonitoring(CaptureMode mode);
  [[nodiscard]] QCoro::Task<void> startRecording(CaptureMode mode, QString providerConfigID,
                                                 ProviderCapabilities capabilities,
                                                 bool outlineEnabled, QString projectID,
                                                 bool useLibrary);
  // The recording's summary when a recording was stopped, none otherwise: the captures'
  // errors first, then the recorder's and the stop's own.
  [[nodiscard]] QCoro::Task<std::optional<CaptureSummary>> stopRecording();

  // Only while recording: stop or let through the capture's buffers; levels keep moving.
  void pause();
  void resume();
  [[nodiscard]] bool isCaptureLive() const;
  // Hands one buffer to the router, as the capture's callback does. Any thread.
  void routeBuffer(Track track, PcmBuffer buffer);
  [[nodiscard]] const InterruptionHandler& captureInterruptionHandler() const {
    return m_captureInterruptionHandler;
  }
  void setCaptureInterruptionHandler(InterruptionHandler handler);

  // Suspends the running recording's capture (never fails); resumes it with a new capture,
  // throwing the start's error (or CaptureError) while the same recording still runs.
  [[nodiscard]] QCoro::Task<void> suspendCapture();
  [[nodiscard]] QCoro::Task<void> resumeCapture();

  // The texts of the meeting's audio finalisation: empty on success or when none was
  // scheduled, else one failure text.
  [[nodiscard]] QCoro::Task<QStringList> awaitAudioFinalization(QString meetingID);

  [[nodiscard]] static QString defaultMeetingTitle(const QDateTime& date);
  // The one text shown when something went wrong while recording; none without errors.
  [[nodiscard]] static std::optional<QString> recordingProblemText(const CaptureSummary& summary);

Q_SIGNALS:
  void phaseChanged();
  void isSuspendedChanged();
  void isPausedChanged();
  void completedRecordedMsChanged();
  void levelsChanged();
  void captureWarningChanged();
  void storageFullChanged();
  // A recording has stopped, or a stop's finishing mark that waited has been stored.
  void finishingMarksChanged();

private:
  struct Suspension {
    QUuid id;
    SharedTask<CaptureSummary> task;
  };
  struct Resumption {
    QUuid id;
    std::int64_t generation = 0;
    SharedTask<void> task;
  };

  // Capture supervision.
  QCoro::Task<void> startCapture(CaptureMode mode);
  QCoro::Task<void> stopCapture();
  void invalidateCapture();
  void watchCapture(const std::shared_ptr<AudioCapture>& capture, const QUuid& id);
  // Applies each value of the capture's stream on the main thread until the stream ends, the
  // token fires, the session is gone or the capture is no longer the active one.
  template <typename Stream, typename Apply>
  static QCoro::Task<void> follow(QPointer<RecordingSession> self, std::shared_ptr<Stream> stream,
                                  QUuid id, CancelToken token, Apply apply);
  static QCoro::Task<void> followInterruptions(
      QPointer<RecordingSession> self, std::shared_ptr<AudioCapture::InterruptionStream> stream,
      QUuid id, CancelToken token);

  // Start and stop.
  // Whether the phase lets a start begin: not while starting, recording or stopping.
  [[nodiscard]] bool acceptsStart() const;
  QCoro::Task<void> createRecording(CaptureMode mode, const QString& providerConfigID,
                                    const ProviderCapabilities& capabilities,
                                    bool outlineEnabled, const QString& projectID,
                                    bool useLibrary);
  QCoro::Task<void> settleSuspension();
  void accumulateSummary(const CaptureSummary& summary);
  // The error of a capture that started but is faulted or not running.
  [[nodiscard]] static CaptureError captureUnavailable();
  // Marks the meeting finishing; true when stored (or nothing was left to change).
  [[nodiscard]] bool markFinishing(const QString& meetingID);
  // Registers the chunk files of a stopped meeting that have no row; true when none is left
  // (registered, or gone from the disk).
  [[nodiscard]] bool registerLeftovers(const QString& meetingID, const QStringList& relativePaths);
  // Tries the finishing marks and chunk rows that stops could not store again, until the
  // store takes them (space freed on a full disk, say).
  QCoro::Task<void> retryAfterStops();

  // Finalisation.
  void scheduleAudioFinalization(const QString& meetingID);

  // Stores the value and notifies, only when it differs from the current one.
  template <typename T>
  void assign(T& member, T value, void (RecordingSession::*changed)());
  void setPhase(RecordingPhase phase);
  void setSuspended(bool suspended);
  void setPaused(bool paused);
  void setCompletedRecordedMs(qint64 milliseconds);
  void setLevels(AudioLevels levels);
  void setCaptureWarning(QString warning);
  void setStorageFull(bool full);

  const Dependencies m_dependencies;
  const std::shared_ptr<BufferRouter> m_router;

  RecordingPhase m_phase;
  bool m_isSuspended = false;
  InterruptionHandler m_captureInterruptionHandler;
  bool m_isPaused = false;
  qint64 m_completedRecordedMs = 0;
  AudioLevels m_levels;
  QString m_captureWarning;
  bool m_storageFull = false;
  QHash<QString, SharedTask<QStringList>> m_audioFinalizations;
  ActorPtr<Actor> m_finalizer;  // made on the first finalisation
  std::shared_ptr<AudioCapture> m_capture;
  std::optional<Suspension> m_suspensionTask;
  std::optional<Resumption> m_resumptionTask;
  std::int64_t m_captureGeneration = 0;
  CaptureSummary m_accumulatedSummary;
  CancelToken m_levelsToken, m_warningsToken, m_interruptionToken;
  std::optional<QUuid> m_activeCaptureID;
  bool m_captureFaulted = false;
  std::vector<ChunkFile> m_unregisteredChunks;
  // Meetings whose finishing mark could not be stored at their stop; tried again later.
  QStringList m_meetingsToMarkFinishing;
  // Per stopped meeting, its chunk files whose rows could not be stored; registered later.
  QHash<QString, QStringList> m_leftoversToRegister;
  QSet<QString> m_stoppedMeetings;
  bool m_isRetryingFinishingMarks = false;
};

} // namespace tov

Q_DECLARE_METATYPE(tov::RecordingPhase)
