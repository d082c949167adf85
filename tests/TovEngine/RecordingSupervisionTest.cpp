// The recording session's phases and capture supervision with a capture the test scripts
// (start failures, a capture that is not running, late events, interruptions), over a real
// database file; buffers go in through the session's own routing.
#include "TovAudio/AudioCapture.h"
#include "TovAudio/CaptureError.h"
#include "TovAudio/FullTrackRecovery.h"
#include "TovAudio/PcmBuffer.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "support/AsyncTestSupport.h"
#include "support/PulseTestSupport.h"
#include "RecordingTestSupport.h"
#include "ScriptedCapture.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace tov::test {
namespace {

using namespace std::chrono_literals;
using Kind = RecordingPhase::Kind;

const QString unavailableText =
    QStringLiteral("音频设备不可用：音频设备配置不可用，请稍后重试。");

class RecordingSupervisionTest : public testing::Test {
protected:
  void SetUp() override {
    m_database = m_folder.open();
    m_root = m_folder.path() + QStringLiteral("/root");
  }

  std::unique_ptr<RecordingSession> makeSession(
      FullTrackEncoding encoding = FullTrackEncoding::uncompressed,
      RecordingSession::FinalizeAudio finalize = {}) {
    RecordingSession::Dependencies dependencies;
    dependencies.database = m_database;
    dependencies.rootDirectory = m_root;
    dependencies.makeCapture = [this](CaptureMode mode) {
      auto capture = std::make_shared<ScriptedCapture>(mode);
      if (!m_scripts.empty()) {
        m_scripts.front()(*capture);
        m_scripts.pop_front();
      }
      m_captures.push_back(capture);
      return capture;
    };
    dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    dependencies.fullTrackEncoding = encoding;
    dependencies.finalizeAudio = std::move(finalize);
    dependencies.onChunkRegistered = [this] { ++m_wakes; };
    dependencies.retryDelays = {10ms};
    return std::make_unique<RecordingSession>(std::move(dependencies));
  }

  // The next capture made is set up by `script`.
  void script(std::function<void(ScriptedCapture&)> script) {
    m_scripts.push_back(std::move(script));
  }

  void record(RecordingSession& session, CaptureMode mode = CaptureMode::micOnly) {
    runToEnd(session.startRecording(mode, QStringLiteral("CONFIG"), chunksOf(1), false,
                                    QString(), false));
  }

  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database;
  QString m_root;
  std::deque<std::function<void(ScriptedCapture&)>> m_scripts;
  std::vector<std::shared_ptr<ScriptedCapture>> m_captures;
  std::atomic<int> m_wakes{0};
};

// A start that fails, or a capture that comes up not running, ends in the phase failed with
// the capture's text; the capture is stopped and none is held.
TEST_F(RecordingSupervisionTest, AFailedStartEndsFailedWithTheCapturesText) {
  struct Case {
    const char* name;
    std::function<void(ScriptedCapture&)> script;
    QString message;
  };
  const Case cases[] = {
      {"start throws",
       [](ScriptedCapture& c) {
         c.startError = std::make_exception_ptr(
             CaptureError::deviceUnavailable(QStringLiteral("没有麦克风")));
       },
       QStringLiteral("音频设备不可用：没有麦克风")},
      {"started but not running", [](ScriptedCapture& c) { c.runsAfterStart = false; },
       unavailableText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_captures.clear();
    const auto session = makeSession();
    script(c.script);
    runToEnd(session->startMonitoring(CaptureMode::micOnly));
    EXPECT_EQ(session->phase(), RecordingPhase::failed(c.message));
    ASSERT_EQ(m_captures.size(), 1u);
    EXPECT_EQ(m_captures[0]->stops, 1);
    EXPECT_FALSE(session->isCaptureLive());
    // A stop from failed only drops what is held: nothing.
    EXPECT_EQ(runToEnd(session->stopRecording()), std::nullopt);
    EXPECT_EQ(session->phase(), RecordingPhase::idle());
    EXPECT_EQ(m_captures[0]->stops, 1);
  }
}

// While a start waits for its capture, a stop returns none and changes nothing; a late level
// or warning of a replaced capture changes nothing either.
TEST_F(RecordingSupervisionTest, IgnoresAStopWhileStartingAndEventsOfAReplacedCapture) {
  const auto session = makeSession();
  const auto gate = std::make_shared<NewestBuffer<bool, 1>>();
  script([gate](ScriptedCapture& c) { c.gate = gate; });
  auto starting = session->startMonitoring(CaptureMode::micOnly);
  EXPECT_EQ(session->phase(), RecordingPhase::starting(CaptureMode::micOnly));
  EXPECT_EQ(runToEnd(session->stopRecording()), std::nullopt);
  EXPECT_EQ(session->phase(), RecordingPhase::starting(CaptureMode::micOnly));
  gate->push(true);
  runToEnd(std::move(starting));
  ASSERT_EQ(session->phase(), RecordingPhase::monitoring(CaptureMode::micOnly));

  const auto first = m_captures[0];
  first->levels()->push({{Track::mic, AudioLevel{0.5f, 0.25f}}});
  first->warnings()->push(QStringLiteral("旧警告"));
  processEventsUntil([&] { return !session->captureWarning().isEmpty(); });
  EXPECT_EQ(session->levels().at(Track::mic).peak, 0.5f);

  // A restart for the same mode replaces the capture; the old one's events stay out.
  runToEnd(session->startMonitoring(CaptureMode::micOnly));
  ASSERT_EQ(m_captures.size(), 2u);
  EXPECT_EQ(first->stops, 1);
  EXPECT_TRUE(session->levels().empty());
  EXPECT_TRUE(session->captureWarning().isEmpty());
  first->levels()->push({{Track::mic, AudioLevel{0.9f, 0.5f}}});
  m_captures[1]->levels()->push({{Track::system, AudioLevel{0.1f, 0.05f}}});
  processEventsUntil([&] { return !session->levels().empty(); });
  EXPECT_EQ(session->levels(), (AudioLevels{{Track::system, AudioLevel{0.1f, 0.05f}}}));
}

// Recording from monitoring with the same mode keeps the running capture and its warning;
// another mode starts a new capture.
TEST_F(RecordingSupervisionTest, ReusesTheMonitoringCaptureOnlyForTheSameMode) {
  const auto session = makeSession();
  runToEnd(session->startMonitoring(CaptureMode::micOnly));
  m_captures[0]->warnings()->push(QStringLiteral("麦克风音量过低"));
  processEventsUntil([&] { return !session->captureWarning().isEmpty(); });
  record(*session);
  ASSERT_EQ(session->phase().kind, Kind::recording);
  EXPECT_EQ(m_captures.size(), 1u);
  EXPECT_EQ(m_captures[0]->stops, 0);
  EXPECT_EQ(session->captureWarning(), QStringLiteral("麦克风音量过低"));
  EXPECT_EQ(m_captures[0]->recordingBegins, 1) << "the recording starts its own account";
  (void)runToEnd(session->stopRecording());

  runToEnd(session->startMonitoring(CaptureMode::micOnly));
  record(*session, CaptureMode::micAndSystem);
  ASSERT_EQ(session->phase().kind, Kind::recording);
  ASSERT_EQ(m_captures.size(), 3u);
  EXPECT_EQ(m_captures[1]->stops, 1);
  EXPECT_EQ(m_captures[2]->mode(), CaptureMode::micAndSystem);
  EXPECT_EQ(m_captures[1]->recordingBegins, 0);
  EXPECT_EQ(m_captures[2]->recordingBegins, 1);
  (void)runToEnd(session->stopRecording());
}

// A second stop while the first waits for its capture returns none and changes nothing; the
// first returns the capture's problems in their order, before those the stop itself meets.
TEST_F(RecordingSupervisionTest, AStopWhileStoppingIsIgnoredAndTheSummaryKeepsItsOrder) {
  const auto session = makeSession();
  const auto stopGate = std::make_shared<NewestBuffer<bool, 1>>();
  script([stopGate](ScriptedCapture& c) {
    c.stopGate = stopGate;
    c.summary.errors = {QStringLiteral("采集问题一"), QStringLiteral("采集问题二")};
  });
  record(*session);
  ASSERT_EQ(session->phase().kind, Kind::recording);
  const QString meetingID = session->phase().meetingID;
  m_database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseFinishing BEFORE UPDATE OF status ON meeting "
                              "WHEN NEW.status = 'finishing' BEGIN SELECT RAISE(ABORT, 'no'); END"));
  });

  auto first = session->stopRecording();
  ASSERT_EQ(session->phase(), RecordingPhase::stopping());
  EXPECT_EQ(runToEnd(session->stopRecording()), std::nullopt);
  EXPECT_EQ(session->phase(), RecordingPhase::stopping());
  EXPECT_EQ(m_captures[0]->stops, 1);

  stopGate->push(true);
  const std::optional<CaptureSummary> summary = runToEnd(std::move(first));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->errors, (QStringList{QStringLiteral("采集问题一"), QStringLiteral("采集问题二"),
                                          QStringLiteral("会议未能标记为录音结束，稍后将自动重试。")}));
  EXPECT_EQ(session->phase(), RecordingPhase::idle());
  m_database->write(
      [](Transaction& tx) { tx.execute(QStringLiteral("DROP TRIGGER refuseFinishing")); });
  processEventsUntil([&] {
    return m_database->fetchMeeting(meetingID)->status == MeetingStatus::finishing;
  });
}

// A meeting row that cannot be written ends failed, with the capture stopped.
TEST_F(RecordingSupervisionTest, AMeetingThatCannotBeWrittenEndsFailed) {
  m_database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseMeeting BEFORE INSERT ON meeting "
                              "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  });
  const auto session = makeSession();
  record(*session);
  EXPECT_EQ(session->phase().kind, Kind::failed);
  EXPECT_TRUE(session->phase().message.startsWith(QStringLiteral("无法创建会议记录：")))
      << session->phase().message.toStdString();
  EXPECT_EQ(m_captures[0]->stops, 1);
  EXPECT_FALSE(session->isCaptureLive());
}

// Pausing and resuming are moments the capture's timeline marks (the router passes on what
// the capture hands over); pausing outside a recording, or twice, does nothing. An
// interruption changes nothing without a handler; with one, the first interruption stops
// the buffers and calls it once, a second is ignored.
TEST_F(RecordingSupervisionTest, PausesAndReactsToInterruptionsOnlyWithAHandler) {
  const auto session = makeSession();
  runToEnd(session->startMonitoring(CaptureMode::micOnly));
  session->pause();
  EXPECT_FALSE(session->isPaused());
  record(*session);
  EXPECT_TRUE(m_captures[0]->recordingMarks.empty());
  session->routeBuffer(Track::mic, tone(0.5));
  session->pause();
  session->pause();
  EXPECT_TRUE(session->isPaused());
  session->resume();
  EXPECT_FALSE(session->isPaused());
  session->resume();
  EXPECT_EQ(m_captures[0]->recordingMarks, (std::vector<bool>{false, true}));
  session->routeBuffer(Track::mic, tone(0.25));
  session->routeBuffer(Track::mic, tone(0.25));
  EXPECT_EQ(session->recordedMs(), 1000);

  const auto capture = m_captures[0];
  capture->interruptions()->push(CaptureInterruption::configurationUnavailable);
  runFor(100ms);
  EXPECT_TRUE(session->isCaptureLive());
  session->routeBuffer(Track::mic, tone(0.25));
  EXPECT_EQ(session->recordedMs(), 1250);

  QStringList calls;
  session->setCaptureInterruptionHandler(
      [&](const QString& meetingID, CaptureInterruption) { calls.append(meetingID); });
  capture->interruptions()->push(CaptureInterruption::configurationUnavailable);
  capture->interruptions()->push(CaptureInterruption::configurationUnavailable);
  processEventsUntil([&] { return !calls.isEmpty(); });
  runFor(100ms);
  EXPECT_EQ(calls, QStringList{session->phase().meetingID});
  EXPECT_FALSE(session->isCaptureLive());
  session->routeBuffer(Track::mic, tone(0.25));
  EXPECT_EQ(session->recordedMs(), 1250);
  const auto summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(session->completedRecordedMs(), 1250);
}

// What the capture hands over between the recording's begin and the hub's attaching (the
// time it takes to store the meeting) is the recording's, also when the recording before it
// ended while suspended: the system's pause of that one is over. Both ways of starting.
TEST_F(RecordingSupervisionTest, KeepsWhatComesBeforeTheHubAfterASuspendedRecording) {
  for (const bool fromMonitoring : {false, true}) {
    SCOPED_TRACE(fromMonitoring ? "from the level meter's capture" : "with a new capture");
    m_captures.clear();
    const auto session = makeSession();
    record(*session);
    runToEnd(session->suspendCapture());
    ASSERT_TRUE(runToEnd(session->stopRecording()).has_value());

    const auto beginGate = std::make_shared<NewestBuffer<bool, 1>>();
    script([beginGate](ScriptedCapture& capture) { capture.beginGate = beginGate; });
    if (fromMonitoring)
      runToEnd(session->startMonitoring(CaptureMode::micOnly));
    const auto starting = startTask(session->startRecording(
        CaptureMode::micOnly, QStringLiteral("CONFIG"), chunksOf(1), false, QString(), false));
    processEventsUntil([&] { return m_captures.size() == 2 && m_captures[1]->recordingBegins == 1; });
    session->routeBuffer(Track::mic, tone(0.5));
    beginGate->push(true);
    finishTask(starting);
    ASSERT_EQ(session->phase().kind, Kind::recording);
    session->routeBuffer(Track::mic, tone(0.25));
    EXPECT_EQ(session->recordedMs(), 750);
    ASSERT_TRUE(runToEnd(session->stopRecording()).has_value());
  }
}

// A capture that fails while the start waits for it to begin the recording, with a notice or
// by ending without one, fails the start with the capture-unavailable text, as one that
// failed before would: the capture is stopped, no meeting is left behind and no recording
// runs on a dead capture. Both ways of starting: with a new capture, and with the level
// meter's.
TEST_F(RecordingSupervisionTest, AFailureWhileTheRecordingBeginsFailsTheStart) {
  struct Case {
    const char* name;
    bool fromMonitoring;
    // The capture says it is interrupted; otherwise it ends without a word (its streams
    // finish, as a stopped capture's do).
    bool withNotice;
  };
  const Case cases[] = {{"a new capture, interrupted", false, true},
                        {"the level meter's capture, interrupted", true, true},
                        {"a new capture that ends", false, false},
                        {"the level meter's capture, which ends", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_captures.clear();
    const auto session = makeSession();
    QStringList handled;
    if (c.withNotice)
      session->setCaptureInterruptionHandler(
          [&](const QString& meetingID, CaptureInterruption) { handled.append(meetingID); });
    const auto beginGate = std::make_shared<NewestBuffer<bool, 1>>();
    script([beginGate](ScriptedCapture& capture) { capture.beginGate = beginGate; });
    if (c.fromMonitoring)
      runToEnd(session->startMonitoring(CaptureMode::micOnly));
    const auto starting = startTask(session->startRecording(
        CaptureMode::micOnly, QStringLiteral("CONFIG"), chunksOf(1), false, QString(), false));
    processEventsUntil([&] { return !m_captures.empty() && m_captures[0]->recordingBegins == 1; });
    ASSERT_EQ(m_captures.size(), 1u);
    const auto capture = m_captures[0];
    ASSERT_EQ(session->phase(), RecordingPhase::starting(CaptureMode::micOnly));
    if (c.withNotice) {
      capture->interruptions()->push(CaptureInterruption::configurationUnavailable);
      processEventsUntil([&] { return !session->isCaptureLive(); });
    } else {
      capture->endOnItsOwn();
    }
    beginGate->push(true);
    finishTask(starting);

    EXPECT_EQ(session->phase(), RecordingPhase::failed(unavailableText));
    EXPECT_EQ(capture->stops, 1);
    EXPECT_FALSE(capture->running);
    EXPECT_TRUE(m_database->fetchMeetings().isEmpty());
    EXPECT_TRUE(handled.isEmpty()) << "no recording was there to report it to";
    EXPECT_EQ(runToEnd(session->stopRecording()), std::nullopt);
    EXPECT_EQ(session->phase(), RecordingPhase::idle());
  }
}

// A resumption whose new capture is not running fails with the capture-unavailable text and
// leaves the recording suspended; a stop then ends it with the summary of the capture that
// served it.
TEST_F(RecordingSupervisionTest, AResumptionWithoutARunningCaptureLeavesTheRecordingSuspended) {
  const auto session = makeSession();
  script([](ScriptedCapture& c) {
    c.summary.errors = {QStringLiteral("第一段")};
    c.summary.buffersReceived = {{Track::mic, 3}};
  });
  script([](ScriptedCapture& c) {
    c.runsAfterStart = false;
    c.summary.buffersReceived = {{Track::mic, 2}, {Track::system, 1}};
  });
  record(*session);
  runToEnd(session->suspendCapture());
  EXPECT_TRUE(session->isSuspended());
  EXPECT_EQ(m_captures[0]->stops, 1);
  try {
    runToEnd(session->resumeCapture());
    ADD_FAILURE() << "the resumption should fail";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error.message(), unavailableText);
  }
  EXPECT_TRUE(session->isSuspended());
  EXPECT_EQ(session->phase().kind, Kind::recording);
  const auto summary = runToEnd(session->stopRecording());
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->errors, QStringList{QStringLiteral("第一段")});
  // The capture that never ran was stopped by its failed start, its summary dropped.
  EXPECT_EQ(summary->buffersReceived, (std::map<Track, std::int64_t>{{Track::mic, 3}}));
  EXPECT_EQ(m_captures[1]->stops, 1);
}

// Two resumptions in one generation share one new capture; a suspension that arrives while
// a resumption starts waits for it and stops the capture it started, and the resumption then
// ends quietly.
TEST_F(RecordingSupervisionTest, ResumptionsShareOneCaptureAndASuspensionWaitsForThem) {
  const auto session = makeSession();
  record(*session);
  runToEnd(session->suspendCapture());
  const auto gate = std::make_shared<NewestBuffer<bool, 1>>();
  script([gate](ScriptedCapture& c) { c.gate = gate; });
  auto first = session->resumeCapture();
  auto second = session->resumeCapture();
  runFor(50ms);
  gate->push(true);
  runToEnd(std::move(first));
  runToEnd(std::move(second));
  EXPECT_EQ(m_captures.size(), 2u);
  EXPECT_FALSE(session->isSuspended());
  EXPECT_TRUE(session->isCaptureLive());

  runToEnd(session->suspendCapture());
  script([gate](ScriptedCapture& c) { c.gate = gate; });
  auto resuming = session->resumeCapture();
  runFor(50ms);
  ASSERT_EQ(m_captures.size(), 3u);
  auto suspending = session->suspendCapture();
  gate->push(true);
  runToEnd(std::move(suspending));
  EXPECT_NO_THROW(runToEnd(std::move(resuming)));
  EXPECT_TRUE(session->isSuspended());
  EXPECT_FALSE(session->isCaptureLive());
  EXPECT_EQ(m_captures[2]->stops, 1);
  (void)runToEnd(session->stopRecording());
}

// With AAC full tracks the stop defers the merge and finalises the meeting's folder in the
// background; a failing finalisation yields one text. Uncompressed tracks schedule nothing.
TEST_F(RecordingSupervisionTest, FinalisesAacFullTracksAfterTheStop) {
  struct Case {
    const char* name;
    FullTrackEncoding encoding;
    bool fails;
    QStringList texts;
    int finalisations;
  };
  const Case cases[] = {
      {"aac", FullTrackEncoding::aac, false, {}, 1},
      {"aac, finalisation fails", FullTrackEncoding::aac, true,
       {QStringLiteral("整轨合并失败：合并出错")}, 1},
      {"uncompressed", FullTrackEncoding::uncompressed, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> finalisations{0};
    const auto session = makeSession(c.encoding, [&, fails = c.fails](const QString& folder) {
      ++finalisations;
      if (fails)
        throw Error(QStringLiteral("合并出错"));
      (void)FullTrackRecovery::recoverMeeting(folder);
    });
    m_wakes = 0;
    record(*session);
    const QString meetingID = session->phase().meetingID;
    for (int i = 0; i < 25; ++i)
      session->routeBuffer(Track::mic, tone(0.1));
    // The two whole chunks are registered off this thread; the stop then adds the last one.
    processEventsUntil([&] { return m_wakes == 2; });
    m_wakes = 0;
    (void)runToEnd(session->stopRecording());
    EXPECT_EQ(runToEnd(session->awaitAudioFinalization(meetingID)), c.texts);
    EXPECT_EQ(finalisations, c.finalisations);
    const QString fullTrack = QDir(m_root).filePath(QStringLiteral("meetings/") + meetingID +
                                                    QStringLiteral("/mic.caf"));
    // A failed finalisation leaves the sealed segments for a later recovery.
    EXPECT_EQ(QFileInfo(fullTrack).size() > 0, !c.fails);
    EXPECT_EQ(FullTrackRecovery::sealedSegments(fullTrack).isEmpty(), !c.fails);
    // The last chunk (0.5 s) gets its row; with the merge deferred only the stop wakes.
    EXPECT_EQ(m_database->fetchMeetingSnapshot(meetingID)->chunks.size(), 3);
    EXPECT_EQ(m_wakes, c.encoding == FullTrackEncoding::aac ? 1 : 2);
  }
  EXPECT_EQ(runToEnd(makeSession()->awaitAudioFinalization(QStringLiteral("NONE"))),
            QStringList{});
}

// A session that goes while a start, stop, suspension or resumption waits on its capture:
// the work ends without touching it, and a capture it was starting is stopped again.
TEST_F(RecordingSupervisionTest, ASessionGoneWhileItsCaptureWaitsEndsItsWorkAndLeavesNoCaptureRunning) {
  using Work = std::function<QCoro::Task<void>(RecordingSession&)>;
  struct Case {
    const char* name;
    // Brings the session to where the work starts.
    std::function<void(RecordingSession&)> before;
    // Which capture waits: the next one made (its start) or the last one made (its stop).
    bool startWaits;
    Work work;
  };
  const auto nothing = [](RecordingSession&) {};
  const auto monitoring = [](RecordingSession& session) {
    runToEnd(session.startMonitoring(CaptureMode::micOnly));
  };
  const auto recording = [this](RecordingSession& session) { record(session); };
  const auto suspended = [this](RecordingSession& session) {
    record(session);
    runToEnd(session.suspendCapture());
  };
  const Work startMonitoring = [](RecordingSession& session) -> QCoro::Task<void> {
    co_await session.startMonitoring(CaptureMode::micOnly);
  };
  const Work startRecording = [](RecordingSession& session) -> QCoro::Task<void> {
    co_await session.startRecording(CaptureMode::micOnly, QStringLiteral("CONFIG"), chunksOf(1),
                                    false, QString(), false);
  };
  const Work stop = [](RecordingSession& session) -> QCoro::Task<void> {
    (void)co_await session.stopRecording();
  };
  const Work otherMode = [](RecordingSession& session) -> QCoro::Task<void> {
    co_await session.startMonitoring(CaptureMode::micAndSystem);
  };
  const Work suspend = [](RecordingSession& session) -> QCoro::Task<void> {
    co_await session.suspendCapture();
  };
  const Work resume = [](RecordingSession& session) -> QCoro::Task<void> {
    co_await session.resumeCapture();
  };
  const Case cases[] = {
      {"monitoring starts", nothing, true, startMonitoring},
      {"a recording starts", nothing, true, startRecording},
      {"monitoring stops", monitoring, false, stop},
      {"monitoring moves to another mode", monitoring, false, otherMode},
      {"a recording stops", recording, false, stop},
      {"a recording is suspended", recording, false, suspend},
      {"a recording resumes", suspended, true, resume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_captures.clear();
    auto session = makeSession();
    c.before(*session);
    const auto gate = std::make_shared<NewestBuffer<bool, 1>>();
    if (c.startWaits)
      script([gate](ScriptedCapture& capture) { capture.gate = gate; });
    else
      m_captures.back()->stopGate = gate;
    const auto work = startTask(c.work(*session));
    ASSERT_FALSE(work->ended);
    session.reset();
    gate->push(true);
    processEventsUntil([&] { return work->ended; });
    EXPECT_FALSE(work->error);
    for (const auto& capture : m_captures)
      EXPECT_FALSE(capture->running);
  }
}

} // namespace
} // namespace tov::test
