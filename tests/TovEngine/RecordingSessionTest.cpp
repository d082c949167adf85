#include "TovAudio/AudioCapture.h"
#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovAudio/Capture/MicCapture.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "support/AsyncTestSupport.h"
#include "QueueTestSupport.h"
#include "RecordingTestSupport.h"
#include "support/PulseTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace tov::test {
namespace {

using namespace std::chrono_literals;

// A session over a real database file and data folder, capturing through the test sound
// server; it counts the queue's wake-ups and keeps every capture it made.
class RecordingSessionTest : public testing::Test {
protected:
  void SetUp() override {
    m_database = m_folder.open();
    m_root = m_folder.path() + QStringLiteral("/root");
  }

  std::unique_ptr<RecordingSession> makeSession(QString root = {}) {
    RecordingSession::Dependencies dependencies;
    dependencies.database = m_database;
    dependencies.rootDirectory = root.isEmpty() ? m_root : root;
    dependencies.makeCapture = [this](CaptureMode mode) -> std::shared_ptr<AudioCapture> {
      std::shared_ptr<AudioCapture> capture;
      if (m_holdUpCaptures && mode == CaptureMode::micOnly) {
        m_heldQueue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.mic"));
        capture = MicCapture::make({.queue = m_heldQueue});
      } else {
        capture = AudioCaptureFactory::make(mode);
      }
      m_captures.push_back(capture);
      return capture;
    };
    dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    dependencies.onChunkRegistered = [this] {
      ++m_wakes;
      if (m_alsoOnChunkRegistered)
        m_alsoOnChunkRegistered();
    };
    dependencies.retryDelays = {100ms, 100ms, 100ms};
    auto session = std::make_unique<RecordingSession>(std::move(dependencies));
    QObject::connect(session.get(), &RecordingSession::phaseChanged, session.get(),
                     [this, s = session.get()] { m_phases.append(s->phase().kind); });
    return session;
  }

  // The test's own microphone, fed with speech, settled for half a second.
  void useTestMicrophone() {
    m_microphone = std::make_unique<TestMicrophone>();
    runFor(500ms);
  }

  void startRecording(RecordingSession& session, CaptureMode mode = CaptureMode::micOnly) {
    runToEnd(session.startRecording(mode, QStringLiteral("CONFIG"), chunksOf(2), false,
                                    QString(), false));
    ASSERT_EQ(session.phase().kind, RecordingPhase::Kind::recording) << session.phase().message.toStdString();
  }

  [[nodiscard]] MeetingSnapshot snapshot(const QString& meetingID) const {
    return *m_database->fetchMeetingSnapshot(meetingID);
  }

  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database;
  QString m_root;
  std::unique_ptr<TestMicrophone> m_microphone;
  std::vector<std::shared_ptr<AudioCapture>> m_captures;
  std::atomic<int> m_wakes{0};
  std::function<void()> m_alsoOnChunkRegistered;  // set before the session is made
  // Set before the session is made: a microphone capture runs on m_heldQueue, which
  // holdUp() holds, filling the hand-off between the sound server's thread and the capture's.
  bool m_holdUpCaptures = false;
  std::shared_ptr<SerialQueue> m_heldQueue;
  void holdUp(std::chrono::milliseconds length) {
    const auto released = std::make_shared<std::atomic<bool>>(false);
    m_heldQueue->post([released, length] {
      std::this_thread::sleep_for(length);
      *released = true;
    });
    processEventsUntil([&] { return released->load(); });
  }
  QList<RecordingPhase::Kind> m_phases;
};

using Kind = RecordingPhase::Kind;

// Monitoring shows the microphone's levels; recording reuses that capture and writes chunk
// rows at the chunk cadence while speech comes in; the stop leaves the meeting finishing
// with the recorded length, the last short chunk kept, and the queue woken once per chunk
// and once at the stop.
TEST_F(RecordingSessionTest, MonitorsThenRecordsSpeechIntoChunksAndStops) {
  REQUIRE_SERVICE(Service::pulseAudio);
  useTestMicrophone();
  const auto session = makeSession();
  runToEnd(session->startMonitoring(CaptureMode::micOnly));
  ASSERT_EQ(session->phase(), RecordingPhase::monitoring(CaptureMode::micOnly));
  processEventsUntil([&] {
    const auto found = session->levels().find(Track::mic);
    return found != session->levels().end() && found->second.peak > 0.05f;
  });

  startRecording(*session);
  const std::int64_t takenAtStart = m_microphone->framesTaken();
  EXPECT_EQ(m_captures.size(), 1u) << "the monitoring capture is reused";
  const QString meetingID = session->phase().meetingID;
  const QDateTime startedAt = session->phase().startedAt;
  // The microphone's own feed is the clock: on a loaded machine it may fall behind the wall.
  processEventsUntil([&] { return m_microphone->framesTaken() - takenAtStart >= 5300 * 16; });
  // Chunks arrive while recording; a loaded machine only delays them.
  processEventsUntil([&] {
    return snapshot(meetingID).chunks.size() >= 2 && session->recordedMs() > 4000;
  });
  EXPECT_EQ(session->phase().kind, Kind::recording);

  const std::int64_t takenAtStop = m_microphone->framesTaken();
  const std::optional<CaptureSummary> summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->errors, QStringList{});
  EXPECT_GT(summary->buffersReceived.at(Track::mic), 0);
  EXPECT_EQ(session->phase(), RecordingPhase::idle());
  EXPECT_TRUE(session->levels().empty());
  EXPECT_NEAR(static_cast<double>(session->completedRecordedMs()),
              static_cast<double>(takenAtStop - takenAtStart) / 16.0, 200.0);
  EXPECT_EQ(session->recordedMs(), session->completedRecordedMs());
  EXPECT_EQ(m_phases, (QList<Kind>{Kind::starting, Kind::monitoring, Kind::starting,
                                   Kind::recording, Kind::stopping, Kind::idle}));

  const MeetingSnapshot stored = snapshot(meetingID);
  EXPECT_EQ(stored.meeting.status, MeetingStatus::finishing);
  EXPECT_EQ(stored.meeting.title,
            QStringLiteral("会议 ") +
                startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  ASSERT_GE(stored.chunks.size(), 3);
  std::int64_t expectedStart = 0;
  std::int64_t frames = 0;
  std::vector<std::int16_t> recorded;
  for (qsizetype i = 0; i < stored.chunks.size(); ++i) {
    const AudioChunkRecord& chunk = stored.chunks[i];
    SCOPED_TRACE(chunk.relativePath.toStdString());
    EXPECT_EQ(chunk.index, i);
    EXPECT_EQ(chunk.startMs, expectedStart);
    const std::int64_t length = chunk.endMs - chunk.startMs;
    if (i + 1 < stored.chunks.size())
      EXPECT_EQ(length, 2000);
    else
      EXPECT_GE(length, 200);
    expectedStart = chunk.endMs;
    frames += wavFrames(QDir(m_root).filePath(chunk.relativePath));
    EXPECT_TRUE(appendWavSamples(QDir(m_root).filePath(chunk.relativePath), recorded));
  }
  EXPECT_NEAR(static_cast<double>(frames) / 16.0,
              static_cast<double>(session->completedRecordedMs()), 200.0);
  EXPECT_EQ(m_wakes, stored.chunks.size() + 1);

  // The chunks hold the microphone's feed sample for sample, without a gap, up to at least
  // what the source had taken when the stop was asked for: audio on its way is not lost.
  const std::optional<std::int64_t> end = feedPositionAfter(recorded, takenAtStop);
  ASSERT_TRUE(end.has_value()) << "the chunks are no unbroken stretch of the fed speech";
  EXPECT_GE(*end, takenAtStop) << (takenAtStop - *end) / 16 << " ms before the stop are missing";
}

// While suspended no chunk is written; after the resumption, with a new capture, chunks come
// again. A stop while a resumption is still starting ends both cleanly.
TEST_F(RecordingSessionTest, SuspendsAndResumesTheCapture) {
  REQUIRE_SERVICE(Service::pulseAudio);
  useTestMicrophone();
  const auto session = makeSession();
  startRecording(*session);
  const QString meetingID = session->phase().meetingID;
  // Spans by the microphone's own feed, which a loaded machine may take in behind the wall.
  const auto fedMsSince = [&](std::int64_t taken) { return (m_microphone->framesTaken() - taken) / 16; };
  const std::int64_t takenAtStart = m_microphone->framesTaken();
  processEventsUntil([&] { return fedMsSince(takenAtStart) >= 2500; });

  runToEnd(session->suspendCapture());
  const std::int64_t firstSpanMs = fedMsSince(takenAtStart);
  EXPECT_TRUE(session->isSuspended());
  EXPECT_TRUE(session->levels().empty());
  EXPECT_FALSE(session->isCaptureLive());
  EXPECT_FALSE(m_captures[0]->isRunning());
  runToEnd(session->suspendCapture());  // suspended already: nothing happens
  EXPECT_EQ(m_captures.size(), 1u);
  const qint64 beforeSuspension = session->recordedMs();
  const qsizetype chunksBefore = snapshot(meetingID).chunks.size();
  runFor(3s);
  EXPECT_EQ(snapshot(meetingID).chunks.size(), chunksBefore);
  EXPECT_EQ(session->recordedMs(), beforeSuspension);

  runToEnd(session->resumeCapture());
  EXPECT_FALSE(session->isSuspended());
  EXPECT_TRUE(session->isCaptureLive());
  EXPECT_EQ(m_captures.size(), 2u);
  const std::int64_t takenAtResumption = m_microphone->framesTaken();
  processEventsUntil([&] { return fedMsSince(takenAtResumption) >= 4500; });
  EXPECT_TRUE(eventually([&] { return snapshot(meetingID).chunks.size() > chunksBefore; }, 30s));

  // Suspend again and stop while the resumption is still on its way.
  runToEnd(session->suspendCapture());
  const std::int64_t secondSpanMs = fedMsSince(takenAtResumption);
  auto pendingResume = session->resumeCapture();
  const auto summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  EXPECT_NO_THROW(runToEnd(std::move(pendingResume)));
  EXPECT_EQ(session->phase(), RecordingPhase::idle());
  EXPECT_FALSE(session->isSuspended());
  EXPECT_FALSE(session->isCaptureLive());
  for (const auto& capture : m_captures)
    EXPECT_FALSE(capture->isRunning());
  EXPECT_EQ(snapshot(meetingID).meeting.status, MeetingStatus::finishing);
  // The two spans recorded, without the suspensions.
  EXPECT_NEAR(static_cast<double>(session->completedRecordedMs()),
              static_cast<double>(firstSpanMs + secondSpanMs), 600.0);
}

// On a data folder that fills up, storage-full is reported once, the warning names the
// track, and the stop's summary carries the texts.
TEST_F(RecordingSessionTest, AFullDiskIsReportedOnceAndNamesTheTrack) {
  REQUIRE_SERVICE(Service::pulseAudio);
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a small file system needs root";
  const QString disk = m_folder.path() + QStringLiteral("/disk");
  ASSERT_TRUE(QDir().mkpath(disk));
  ASSERT_EQ(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0,
                    "size=2m,mode=0700"),
            0);
  const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
  {
    // Leave about 200 kB, a few seconds of both files.
    QFile ballast(disk + QStringLiteral("/ballast"));
    ASSERT_TRUE(ballast.open(QIODevice::WriteOnly));
    ASSERT_EQ(ballast.write(QByteArray(2 * 1024 * 1024 - 200 * 1024, 'x')),
              2 * 1024 * 1024 - 200 * 1024);
  }
  useTestMicrophone();
  const auto session = makeSession(disk);
  int storageFullSignals = 0;
  QObject::connect(session.get(), &RecordingSession::storageFullChanged, session.get(),
                   [&] { ++storageFullSignals; });
  startRecording(*session);
  QElapsedTimer waited;
  waited.start();
  processEventsUntil([&] { return session->storageFull() || waited.elapsed() > 30000; });
  ASSERT_TRUE(session->storageFull());
  EXPECT_TRUE(session->captureWarning().startsWith(QStringLiteral("麦克风"))) << session->captureWarning().toStdString();
  runFor(1s);
  const auto summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(session->storageFull());
  EXPECT_EQ(storageFullSignals, 1);
  ASSERT_FALSE(summary->errors.isEmpty());
  for (const QString& text : summary->errors)
    EXPECT_TRUE(text.startsWith(QStringLiteral("麦克风"))) << text.toStdString();
  const auto problem = RecordingSession::recordingProblemText(*summary);
  ASSERT_TRUE(problem.has_value());
  EXPECT_TRUE(problem->contains(QStringLiteral("磁盘空间不足"))) << problem->toStdString();
}

// The data folder turns read-only while the application runs (the store keeps writing
// through the files it holds open): the recording's audio cannot be written, and what the
// window is told says so in Chinese, naming the folder, not in the system's words.
TEST_F(RecordingSessionTest, ADataFolderTurnedReadOnlyIsSaidInChinese) {
  REQUIRE_SERVICE(Service::pulseAudio);
  const QString folder = QFileInfo(m_folder.databasePath()).path();
  useTestMicrophone();
  const auto session = makeSession(folder);
  ReadOnlyBinding binding;
  if (!binding.bind(folder))
    GTEST_SKIP() << "making a folder read-only where it stands needs root";
  startRecording(*session);
  processEventsUntil([&] { return !session->captureWarning().isEmpty(); });
  const QString expected =
      QStringLiteral("麦克风录音写入失败：音频文件操作失败：%1/meetings（磁盘是只读的）").arg(folder);
  EXPECT_EQ(session->captureWarning(), expected);
  const auto summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->errors, QStringList{expected});
}

// The data folder, store and all, fills up during a recording: the audio up to the fill
// is kept, and once room is freed while the application runs, the stop's finishing mark
// and the rows of the chunks the store refused are stored without a restart, and the
// queue is woken to transcribe them.
TEST_F(RecordingSessionTest, AudioKeptOnAFullDiskIsRegisteredOnceRoomIsFreed) {
  REQUIRE_SERVICE(Service::pulseAudio);
  const QString disk = m_folder.path() + QStringLiteral("/disk");
  SmallDisk small;
  if (!small.mount(disk, "size=4m,mode=0700"))
    GTEST_SKIP() << "mounting a small file system needs root";
  m_database = AppDatabase::open(disk + QStringLiteral("/colloquay.sqlite"), QStringLiteral("DEVICE-TEST"));
  // Room for a few seconds of the recording's files.
  ASSERT_TRUE(SmallDisk::fill(disk, 60));
  useTestMicrophone();
  const auto session = makeSession(disk);
  startRecording(*session);
  const QString meetingID = session->phase().meetingID;
  processEventsUntil([&] { return session->storageFull(); });
  const auto summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  ASSERT_FALSE(session->unregisteredChunks().empty()) << summary->errors.join('\n').toStdString();
  const std::vector<ChunkFile> kept = session->unregisteredChunks();
  EXPECT_TRUE(session->awaitsFinishingMark(meetingID));
  const int wakesAtStop = m_wakes;

  ASSERT_TRUE(QFile::remove(disk + QStringLiteral("/filler")));
  const auto registered = [&] {
    const MeetingSnapshot stored = snapshot(meetingID);
    return std::all_of(kept.begin(), kept.end(), [&](const ChunkFile& chunk) {
      return std::any_of(stored.chunks.begin(), stored.chunks.end(),
                         [&](const AudioChunkRecord& row) { return row.relativePath == chunk.relativePath; });
    });
  };
  ASSERT_TRUE(eventually([&] { return registered() && !session->awaitsFinishingMark(meetingID); }, 30s));
  EXPECT_EQ(snapshot(meetingID).meeting.status, MeetingStatus::finishing);
  for (const AudioChunkRecord& row : snapshot(meetingID).chunks)
    EXPECT_EQ(row.status, ChunkStatus::pending) << row.relativePath.toStdString();
  EXPECT_GT(m_wakes, wakesAtStop);
}

// The capture's thread held up longer than the hand-off holds (8 s): while only the level
// meter runs, what it drops is no recording's problem, and the recording that takes the
// capture over starts clean. During a recording the same overflow is said once live and
// once in the stop's report, in plain words with the amount, the two never repeated in it.
TEST_F(RecordingSessionTest, AHandOffOverflowIsReportedOnceAndOnlyWhileRecording) {
  REQUIRE_SERVICE(Service::pulseAudio);
  useTestMicrophone();
  m_holdUpCaptures = true;
  const auto session = makeSession();

  runToEnd(session->startMonitoring(CaptureMode::micOnly));
  ASSERT_EQ(session->phase(), RecordingPhase::monitoring(CaptureMode::micOnly));
  holdUp(9500ms);
  // The recording's beginning waits on the capture's queue behind the hand-off's drain, which
  // takes in the overflow's mark before it ends.
  startRecording(*session);
  EXPECT_EQ(m_captures.size(), 1u) << "the monitoring capture is reused";
  runFor(1s);
  EXPECT_EQ(session->captureWarning(), QString());
  auto summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->errors, QStringList{}) << summary->errors.join('\n').toStdString();

  startRecording(*session);
  processEventsUntil([&] { return session->recordedMs() >= 500; });
  holdUp(9500ms);
  // The overflow's mark comes out of the hand-off after the seconds it kept, which a busy
  // machine may take a while to write.
  EXPECT_TRUE(eventually([&] { return !session->captureWarning().isEmpty(); }, 30s));
  const QString live = session->captureWarning();
  EXPECT_TRUE(live.contains(QStringLiteral("麦克风"))) << live.toStdString();
  summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  ASSERT_EQ(summary->errors.size(), 1) << summary->errors.join('\n').toStdString();
  const QString report = *RecordingSession::recordingProblemText(*summary);
  EXPECT_EQ(report.count(QStringLiteral("麦克风")), 1) << report.toStdString();
  EXPECT_FALSE(report.contains(live)) << report.toStdString();
  EXPECT_FALSE(report.contains(QStringLiteral("轨"))) << report.toStdString();
  // About 1.5 s of the 9.5 s hold did not fit.
  const auto amount = QRegularExpression(QStringLiteral("约 (\\d+) 毫秒")).match(report);
  ASSERT_TRUE(amount.hasMatch()) << report.toStdString();
  EXPECT_GE(amount.captured(1).toInt(), 500);
  EXPECT_LE(amount.captured(1).toInt(), 3000);
}

// Fault mended: a failed finishing mark at the stop left the meeting recording for the rest
// of the run behind a summary that said all went well. Now the summary says so and the mark
// is tried again until it is stored.
TEST_F(RecordingSessionTest, AFailedFinishingMarkIsReportedAndTriedAgain) {
  REQUIRE_SERVICE(Service::pulseAudio);
  useTestMicrophone();
  const auto session = makeSession();
  startRecording(*session);
  const QString meetingID = session->phase().meetingID;
  runFor(1s);
  m_database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseFinishing BEFORE UPDATE OF status ON meeting "
                              "WHEN NEW.status = 'finishing' BEGIN SELECT RAISE(ABORT, 'no'); END"));
  });
  const auto summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->errors,
            QStringList{QStringLiteral("会议未能标记为录音结束，稍后将自动重试。")});
  EXPECT_EQ(session->phase(), RecordingPhase::idle());
  EXPECT_EQ(snapshot(meetingID).meeting.status, MeetingStatus::recording);
  m_database->write(
      [](Transaction& tx) { tx.execute(QStringLiteral("DROP TRIGGER refuseFinishing")); });
  processEventsUntil([&] { return snapshot(meetingID).meeting.status == MeetingStatus::finishing; });
}

// Lines the engine logs while `work` runs. The chunk-row writer logs from its own thread while
// this one logs too, and may still be inside the handler when it is taken out.
QStringList loggedDuring(const std::function<void()>& work) {
  static std::mutex mutex;
  static QStringList* lines = nullptr;
  QStringList logged;
  {
    std::lock_guard lock(mutex);
    lines = &logged;
  }
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard lock(mutex);
        if (lines)
          lines->append(message);
      });
  work();
  qInstallMessageHandler(previous);
  std::lock_guard lock(mutex);
  lines = nullptr;
  return logged;
}

// A store whose damage shows during a recording: the recording goes on (its audio needs no
// store), a chunk row is tried once, not again and again, so the stop is not held, and
// the stop's report says in Chinese what became of the rows, with no promise of a retry the
// damaged store would never take. A start on the damaged store says why in Chinese too.
TEST_F(RecordingSessionTest, ADamagedStoreNeitherHoldsTheStopNorSpeaksSQLite) {
  REQUIRE_SERVICE(Service::pulseAudio);
  m_database.reset();
  ASSERT_NO_FATAL_FAILURE(damageTable(m_folder.databasePath(), QStringLiteral("audioChunk")));
  m_database = m_folder.open();
  useTestMicrophone();
  const auto session = makeSession();
  std::optional<CaptureSummary> summary;
  const QStringList logged = loggedDuring([&] {
    startRecording(*session);
    processEventsUntil([&] { return m_database->isDamaged(); });
    // The recording goes on while the chunk after it is written: past a chunk's length more.
    const qint64 atDamage = session->recordedMs();
    processEventsUntil([&] { return session->recordedMs() >= atDamage + 2500; });
    EXPECT_EQ(session->phase().kind, Kind::recording);
    summary = runToEnd(session->stopRecording());
  });
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(session->phase(), RecordingPhase::idle());
  EXPECT_FALSE(session->unregisteredChunks().empty());
  for (const ChunkFile& chunk : session->unregisteredChunks())
    EXPECT_TRUE(QFileInfo::exists(m_root + u'/' + chunk.relativePath)) << chunk.relativePath.toStdString();
  const QStringList attempts = logged.filter(QStringLiteral("not stored, attempt"));
  EXPECT_EQ(attempts.filter(QStringLiteral("attempt 2")), QStringList()) << attempts.join('\n').toStdString();
  ASSERT_FALSE(summary->errors.isEmpty());
  for (const QString& text : summary->errors) {
    EXPECT_TRUE(text.endsWith(QStringLiteral("：数据库文件已损坏"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("malformed"))) << text.toStdString();
  }

  runToEnd(session->startRecording(CaptureMode::micOnly, QStringLiteral("CONFIG"), chunksOf(2),
                                   false, QString(), false));
  EXPECT_EQ(session->phase(), RecordingPhase::failed(QStringLiteral("无法创建会议记录：数据库文件已损坏。")));
}

// The session wakes the transcription queue as the application wires it, mostly from the
// chunk-row writer's thread, which has no event loop: the wake-ups alone transcribe every
// chunk, and none of them leaves anything on the writer's thread (a Qt object left there, a
// wake-up's coroutine waiting for a resumption that thread cannot run, would keep the
// thread's Qt data alive after the thread has ended).
TEST_F(RecordingSessionTest, WakeUpsFromTheChunkWriterTranscribeAndLeaveNothingOnItsThread) {
  REQUIRE_SERVICE(Service::pulseAudio);
  useTestMicrophone();
  auto transcriber = std::make_shared<ScriptedTranscriber>();
  ManualClock loopClock;  // the queue's run loop never runs: only the wake-ups drain it
  ActorPtr<TranscriptionQueue> queue = makeActor<TranscriptionQueue>(
      QStringLiteral("transcription-test"),
      TranscriptionQueue::Dependencies{
          .database = m_database,
          .rootDirectory = m_root,
          .resolve = [transcriber](const QString&) -> std::shared_ptr<ASRProvider> {
            return transcriber;
          },
          .now = [] { return QDateTime::currentDateTimeUtc(); },
          .loopClock = &loopClock});
  std::mutex mutex;
  QList<QPointer<QThread>> wakingThreads;  // other than this one
  m_alsoOnChunkRegistered = [&, queue = queue.get()] {
    if (QThread* thread = QThread::currentThread(); thread != QCoreApplication::instance()->thread()) {
      std::lock_guard lock(mutex);
      wakingThreads.append(thread);
    }
    queue->wake();
  };
  const auto session = makeSession();
  startRecording(*session);
  const QString meetingID = session->phase().meetingID;
  processEventsUntil([&] { return snapshot(meetingID).chunks.size() >= 2; });
  ASSERT_TRUE(runToEnd(session->stopRecording()).has_value());

  processEventsUntil([&] { return snapshot(meetingID).meeting.status == MeetingStatus::completed; });
  const MeetingSnapshot stored = snapshot(meetingID);
  ASSERT_GE(stored.chunks.size(), 2);
  for (const AudioChunkRecord& chunk : stored.chunks)
    EXPECT_EQ(chunk.status, ChunkStatus::done) << chunk.relativePath.toStdString();
  EXPECT_EQ(transcriber->calls().size(), stored.chunks.size());

  std::lock_guard lock(mutex);
  ASSERT_FALSE(wakingThreads.isEmpty()) << "no chunk was registered off the main thread";
  for (const QPointer<QThread>& thread : std::as_const(wakingThreads))
    EXPECT_TRUE(thread.isNull()) << "a waking thread's Qt data outlived the thread";
}

TEST(RecordingProblemText, JoinsTheNonEmptyErrors) {
  struct Case {
    const char* name;
    QStringList errors;
    std::optional<QString> text;
  };
  const Case cases[] = {
      {"no errors", {}, std::nullopt},
      {"only empty texts", {QString(), QString()}, std::nullopt},
      {"a, empty, b",
       {QStringLiteral("a"), QString(), QStringLiteral("b")},
       QStringLiteral("录音过程中出现问题：a；b。已录下的内容已保存。")},
      // A text that is a sentence of its own keeps no full stop of its own inside this one.
      {"sentences",
       {QStringLiteral("麦克风录音写入失败：磁盘空间不足。"), QStringLiteral("会议未能标记为录音结束，稍后将自动重试。")},
       QStringLiteral("录音过程中出现问题：麦克风录音写入失败：磁盘空间不足；会议未能标记为录音结束，"
                      "稍后将自动重试。已录下的内容已保存。")},
      {"only a full stop", {QStringLiteral("。")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSummary summary;
    summary.errors = c.errors;
    EXPECT_EQ(RecordingSession::recordingProblemText(summary), c.text);
  }
}

TEST(RecordingDefaultTitle, UsesLocalTimeWhateverTheLocale) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 42), Qt::LocalTime);
  EXPECT_EQ(RecordingSession::defaultMeetingTitle(local.toUTC()),
            QStringLiteral("会议 2024-03-05 14:07"));
  QLocale::setDefault(previous);
}

} // namespace
} // namespace tov::test
