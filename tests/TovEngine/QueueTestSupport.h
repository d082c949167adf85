#pragma once

// Helpers of the transcription queue tests: a data folder with a real database file, chunk
// WAV files where the rows say, a transcriber scripted per chunk file, and a wall clock the
// test moves.

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/NewestBuffer.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Sql/Transaction.h"
#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/Support/MonotonicClock.h"
#include "support/AsyncTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <map>
#include <mutex>
#include <variant>

namespace tov::test {

// A mono 16 kHz 16-bit WAV of `seconds` of silence.
inline QByteArray silentWav(double seconds) {
  const auto dataBytes = static_cast<quint32>(seconds * 16000) * 2;
  QByteArray wav;
  const auto put32 = [&](quint32 v) {
    for (int i = 0; i < 4; ++i)
      wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto put16 = [&](quint16 v) {
    wav.append(static_cast<char>(v & 0xff));
    wav.append(static_cast<char>(v >> 8));
  };
  wav.append("RIFF");
  put32(36 + dataBytes);
  wav.append("WAVEfmt ");
  put32(16);
  put16(1);
  put16(1);
  put32(16000);
  put32(32000);
  put16(2);
  put16(16);
  wav.append("data");
  put32(dataBytes);
  wav.append(QByteArray(static_cast<qsizetype>(dataBytes), '\0'));
  return wav;
}

// Writes the chunk's file where its row says, below `root`: silence of the chunk's length,
// or of `seconds` when given.
inline void writeChunkFile(const QString& root, const AudioChunkRecord& chunk,
                           std::optional<double> seconds = std::nullopt) {
  const QString path = QDir(root).filePath(chunk.relativePath);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(silentWav(seconds.value_or(chunk.durationSeconds())));
}

// A wall clock that stands still until the test moves it; read on the queue's thread.
class TestWallClock {
public:
  explicit TestWallClock(QDateTime start = instant(3600)) : m_now(std::move(start)) {}
  [[nodiscard]] QDateTime now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
  }
  void advance(std::chrono::milliseconds step) {
    std::lock_guard lock(m_mutex);
    m_now = m_now.addMSecs(step.count());
  }
  [[nodiscard]] TranscriptionQueue::Now function() {
    return [this] { return now(); };
  }

private:
  mutable std::mutex m_mutex;
  QDateTime m_now;
};

// A speech-to-text service scripted by chunk file name: each file gets its text or its
// error; a file with no script gets "<file name> 的内容". With holdReplies, every reply
// waits until the test releases one.
class ScriptedTranscriber final : public ASRProvider {
public:
  using Reply = std::variant<QString, ProviderError>;

  ProviderCapabilities capabilities() const override {
    ProviderCapabilities capabilities;
    capabilities.maxChunkDuration = std::chrono::seconds(60);
    capabilities.supportsHotwords = supportsHotwords;
    return capabilities;
  }

  QCoro::Task<TranscriptionResult> transcribe(AudioPayload payload, TranscriptionOptions options,
                                              CancelToken cancel) override {
    const int now = ++m_inFlight;
    for (int seen = m_mostInFlight; now > seen && !m_mostInFlight.compare_exchange_weak(seen, now);) {
    }
    {
      std::lock_guard lock(m_mutex);
      m_calls.append({payload.fileName, payload.mimeType, payload.duration, payload.data.size(),
                      options});
    }
    struct LeaveFlight {
      std::atomic<int>& inFlight;
      ~LeaveFlight() { --inFlight; }
    } leave{m_inFlight};
    if (holdReplies)
      (void)co_await m_releases->next(cancel);
    Reply reply = QStringLiteral("%1 的内容").arg(payload.fileName);
    {
      std::lock_guard lock(m_mutex);
      if (const auto it = m_script.find(payload.fileName); it != m_script.end())
        reply = it->second;
    }
    if (const auto* error = std::get_if<ProviderError>(&reply))
      throw *error;
    co_return TranscriptionResult{std::get<QString>(reply), std::nullopt, std::nullopt};
  }

  void script(const QString& fileName, Reply reply) {
    std::lock_guard lock(m_mutex);
    m_script.insert_or_assign(fileName, std::move(reply));
  }
  // Lets one held reply go.
  void release() { m_releases->push(true); }

  struct Call {
    QString fileName;
    QString mimeType;
    std::chrono::duration<double> duration{0};
    qsizetype bytes = 0;
    TranscriptionOptions options;
  };
  [[nodiscard]] QList<Call> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  [[nodiscard]] QStringList calledFiles() const {
    QStringList files;
    for (const Call& call : calls())
      files << call.fileName;
    return files;
  }
  [[nodiscard]] int inFlight() const { return m_inFlight; }
  [[nodiscard]] int mostInFlight() const { return m_mostInFlight; }

  bool supportsHotwords = false;
  bool holdReplies = false;

private:
  mutable std::mutex m_mutex;
  std::map<QString, Reply> m_script;
  QList<Call> m_calls;
  std::atomic<int> m_inFlight{0};
  std::atomic<int> m_mostInFlight{0};
  std::shared_ptr<NewestBuffer<bool, 1024>> m_releases = std::make_shared<NewestBuffer<bool, 1024>>();
};

// A queue over a real database file in a private data folder (the data folder is the
// queue's root), its hand-offs recorded. Resolves every configuration to `transcriber`
// unless given a resolver of its own; `resolveFailure`, when set, is thrown instead.
class QueueRig {
public:
  explicit QueueRig(TranscriptionQueue::Resolve resolve = {}, int concurrency = 2) {
    TranscriptionQueue::Dependencies dependencies{
        .database = database,
        .rootDirectory = folder.path(),
        .resolve = resolve ? std::move(resolve)
                           : TranscriptionQueue::Resolve([this](const QString&) {
                               if (resolveFailure)
                                 throw *resolveFailure;
                               return std::static_pointer_cast<ASRProvider>(transcriber);
                             }),
        .now = wallClock.function(),
        .concurrency = concurrency,
        .onMeetingsCompleted =
            [this](const QStringList& ids) {
              std::lock_guard lock(m_mutex);
              m_completed.append(ids);
            },
        .onSegmentsAdded =
            [this](const QString& id) {
              std::lock_guard lock(m_mutex);
              m_segmentsAdded.append(id);
            },
        .vocabulary = [this](const QString& id) -> std::optional<VocabularyHint> {
          std::lock_guard lock(m_mutex);
          m_vocabularyAsked.append(id);
          return hint;
        },
        .loopClock = &loopClock};
    queue = makeActor<TranscriptionQueue>(QStringLiteral("transcription-test"),
                                          std::move(dependencies));
  }

  // A meeting started at `startedAt` with `chunksPerTrack` chunks of 30 s per track, their
  // files written.
  StartedMeeting meetingWithChunks(int chunksPerTrack, CaptureMode mode = CaptureMode::micOnly,
                                   const QDateTime& startedAt = instant()) {
    StartedMeeting started = startMeeting(*database, startedAt, mode);
    for (int index = 0; index < chunksPerTrack; ++index)
      for (const Track track : tracks(mode)) {
        const AudioChunkRecord chunk = addChunk(*database, started, index, 30.0 * index, 30, track);
        writeChunkFile(folder.path(), chunk, 0.5);
        chunkIDs.append(chunk.id);
      }
    return started;
  }

  void kick() { runToEnd(queue->kick()); }

  // The newest status published since the last look, or the one seen before.
  QueueStatus status() {
    while (const auto value = queue->statusUpdates()->tryNext())
      m_lastStatus = *value;
    return m_lastStatus;
  }

  // "speaker|startMs|endMs|text|rawText" of the meeting's segments in time order.
  QStringList segments(const QString& meetingID) {
    return database->read([&](Transaction& tx) {
      return rowTexts(tx,
                      QStringLiteral("SELECT speakerLabel, startMs, endMs, text, rawText FROM segment "
                                     "WHERE meetingID = ? ORDER BY startMs, track"),
                      meetingID);
    });
  }
  AudioChunkRecord chunk(const QString& id) {
    return database->read([&](Transaction& tx) { return *fetchRecord<AudioChunkRecord>(tx, id); });
  }
  MeetingRecord meeting(const QString& id) { return *database->fetchMeeting(id); }

  QList<QStringList> completed() const {
    std::lock_guard lock(m_mutex);
    return m_completed;
  }
  QStringList segmentsAdded() const {
    std::lock_guard lock(m_mutex);
    return m_segmentsAdded;
  }
  QStringList vocabularyAsked() const {
    std::lock_guard lock(m_mutex);
    return m_vocabularyAsked;
  }

  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database = folder.open();
  TestWallClock wallClock;
  ManualClock loopClock;
  std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
  std::optional<ProviderError> resolveFailure;  // set before the queue runs
  std::optional<VocabularyHint> hint;           // set before the queue runs
  QStringList chunkIDs;                         // made by meetingWithChunks, in order

private:
  mutable std::mutex m_mutex;
  QList<QStringList> m_completed;
  QStringList m_segmentsAdded;
  QStringList m_vocabularyAsked;
  QueueStatus m_lastStatus;

public:
  // Last, so that it shuts down before what it uses goes.
  ActorPtr<TranscriptionQueue> queue;
};

// The chunk's row as stored now.
inline AudioChunkRecord storedChunk(AppDatabase& database, const QString& chunkID) {
  return database.read([&](Transaction& tx) { return *fetchRecord<AudioChunkRecord>(tx, chunkID); });
}

} // namespace tov::test
