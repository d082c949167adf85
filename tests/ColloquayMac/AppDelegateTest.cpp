// Quitting through the application delegate: what each recording phase lets happen, the
// question asked while recording, the session's end and termination signals, the last
// window and a reopen. Captures are scripted here, except where a real recording over the
// test's PulseAudio server ends by SIGTERM.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovEngine/ScriptedCapture.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/PulseTestSupport.h"

#include "ColloquayMac/Model/AppDelegate.h"
#include "ColloquayMac/Model/TerminationSignals.h"
#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include <signal.h>

namespace tov {
namespace {

using namespace tov::test;
using Kind = RecordingPhase::Kind;

ProviderCapabilities chunksOfSeconds(double seconds) {
  ProviderCapabilities capabilities;
  capabilities.maxChunkDuration = std::chrono::duration<double>(seconds);
  capabilities.maxUploadBytes = 25'000'000;
  capabilities.preferredFormat = AudioFormatSpec::speech16kMono;
  return capabilities;
}

// What the application would see when the delegate lets it end.
struct QuitMoment {
  Kind phase = Kind::idle;
  std::optional<MeetingStatus> meetingStatus;
  // The meeting has left recording: finishing, or completed when nothing was left to
  // transcribe.
  [[nodiscard]] bool meetingIsSafe() const {
    return meetingStatus == MeetingStatus::finishing || meetingStatus == MeetingStatus::completed;
  }
  QList<AudioChunkRecord> chunks;
};

class AppDelegateTest : public AppModelTest {
protected:
  AppDelegateTest() { makeDelegate(); }
  ~AppDelegateTest() override {
    m_delegate.reset();
    releaseModel();
  }

  // The model over scripted captures, and a delegate holding it.
  AppModel& scriptedModel() {
    if (!m_model) {
      AppModel::Options options{.makeCapture = [this](CaptureMode mode) { return makeCapture(mode); },
                                .clock = &m_clock, .now = {}};
      m_model = std::make_unique<AppModel>(environment(), std::move(options));
      m_delegate->setModel(m_model.get());
    }
    return *m_model;
  }
  // A delegate as the application makes it at launch, before the model exists.
  void makeDelegate() {
    m_delegate = std::make_unique<AppDelegate>();
    QObject::connect(m_delegate.get(), &AppDelegate::quitMayProceed, m_delegate.get(), [this] {
      QuitMoment moment;
      if (m_model)
        moment.phase = m_model->session().phase().kind;
      if (!m_meetingID.isEmpty()) {
        moment.meetingStatus = database().fetchMeeting(m_meetingID)->status;
        moment.chunks = database().fetchMeetingSnapshot(m_meetingID)->chunks;
      }
      m_quits.push_back(std::move(moment));
    });
    QObject::connect(m_delegate.get(), &AppDelegate::quitBegan, m_delegate.get(),
                     [this] { ++m_quitsBegun; });
    m_delegate->reopenMainWindow = [this] { ++m_reopens; };
    m_delegate->hasVisibleMainWindow = [this] { return m_windowVisible; };
  }
  // Another launch: a new delegate, no model yet, nothing recorded.
  void relaunch() {
    m_delegate.reset();
    releaseModel();
    makeDelegate();
    m_quits.clear();
    m_quitsBegun = 0;
    m_captures.clear();
    m_nextGate.reset();
    m_stopGate.reset();
    m_nextStartError = nullptr;
    m_questions = 0;
    m_meetingID.clear();
  }
  virtual std::shared_ptr<AudioCapture> makeCapture(CaptureMode mode) {
    auto capture = std::make_shared<ScriptedCapture>(mode);
    capture->startError = m_nextStartError;
    capture->gate = m_nextGate;
    capture->stopGate = m_stopGate;
    m_captures.push_back(capture);
    return capture;
  }
  // The user's answer to the question; counts how often it was asked.
  void answerQuestionWith(bool quit) {
    m_delegate->confirmQuitWhileRecording = [this, quit]() -> QCoro::Task<bool> {
      ++m_questions;
      co_return quit;
    };
  }
  void startRecording(const ProviderCapabilities& capabilities = chunksOfSeconds(2)) {
    runToEnd(scriptedModel().session().startRecording(CaptureMode::micOnly, QStringLiteral("CONFIG"),
                                                      capabilities, false,
                                                      QStringLiteral("project-uncategorized"), false));
    ASSERT_EQ(scriptedModel().session().phase().kind, Kind::recording);
    m_meetingID = scriptedModel().session().phase().meetingID;
  }
  [[nodiscard]] int captureStops() const {
    int stops = 0;
    for (const auto& capture : m_captures)
      stops += capture->stops;
    return stops;
  }

  std::unique_ptr<AppDelegate> m_delegate;
  std::vector<std::shared_ptr<ScriptedCapture>> m_captures;
  std::exception_ptr m_nextStartError;
  std::shared_ptr<NewestBuffer<bool, 1>> m_nextGate;
  std::shared_ptr<NewestBuffer<bool, 1>> m_stopGate;
  QString m_meetingID;
  std::vector<QuitMoment> m_quits;
  int m_quitsBegun = 0; // quitBegan, which the shell's one running copy follows
  int m_questions = 0;
  int m_reopens = 0;
  bool m_windowVisible = true;
};

// Without a recording to keep, a quit goes at once, asks nothing and stops nothing.
TEST_F(AppDelegateTest, aQuitWithoutARunningRecordingGoesAtOnce) {
  answerQuestionWith(false);
  EXPECT_EQ(m_delegate->requestQuit(QuitOrigin::user), QuitReply::now) << "before the model exists";
  EXPECT_EQ(m_quits.size(), 1u);
  EXPECT_EQ(m_quitsBegun, 1);
}

TEST_F(AppDelegateTest, aQuitInEveryPhaseButRecordingAndStoppingGoesAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> reach;
    Kind phase;
  };
  const Case cases[] = {
      {"idle", [] {}, Kind::idle},
      {"monitoring levels",
       [this] { runToEnd(scriptedModel().session().startMonitoring(CaptureMode::micOnly)); },
       Kind::monitoring},
      {"a start in progress",
       [this] {
         m_nextGate = std::make_shared<NewestBuffer<bool, 1>>();
         (void)startTask(scriptedModel().session().startMonitoring(CaptureMode::micOnly));
       },
       Kind::starting},
      {"after a failed start",
       [this] {
         m_nextStartError = std::make_exception_ptr(TestError("no microphone"));
         runToEnd(scriptedModel().session().startMonitoring(CaptureMode::micOnly));
       },
       Kind::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relaunch();
    answerQuestionWith(false);
    c.reach();
    ASSERT_EQ(scriptedModel().session().phase().kind, c.phase);
    const int stopsBefore = captureStops();

    EXPECT_EQ(m_delegate->requestQuit(QuitOrigin::user), QuitReply::now);
    ASSERT_EQ(m_quits.size(), 1u);
    EXPECT_EQ(m_quits.front().phase, c.phase) << "nothing was stopped";
    EXPECT_EQ(captureStops(), stopsBefore);
    EXPECT_EQ(m_questions, 0);
    if (m_nextGate)
      m_nextGate->push(true); // let the start end before the model goes
    processEventsUntil([&] { return scriptedModel().session().phase().kind != Kind::starting; });
  }
}

// "取消": the recording goes on, and a closed main window comes back.
TEST_F(AppDelegateTest, aQuitWhileRecordingThatTheUserCancelsKeepsRecording) {
  for (const bool windowVisible : {true, false}) {
    SCOPED_TRACE(windowVisible ? "window shown" : "window closed");
    m_windowVisible = windowVisible;
    m_reopens = 0;
    answerQuestionWith(false);
    if (!m_model)
      startRecording();
    EXPECT_EQ(m_delegate->requestQuit(QuitOrigin::user), QuitReply::later);
    processEventsUntil([&] { return m_questions > 0; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_quits.empty());
    EXPECT_FALSE(m_delegate->isQuitting());
    EXPECT_EQ(m_quitsBegun, 0);
    EXPECT_EQ(scriptedModel().session().phase().kind, Kind::recording);
    EXPECT_EQ(m_reopens, windowVisible ? 0 : 1);
    m_questions = 0;
  }
}

// "结束并退出": the quit waits for the stop; the meeting is finishing by then.
TEST_F(AppDelegateTest, aQuitWhileRecordingThatTheUserConfirmsStopsTheRecordingFirst) {
  answerQuestionWith(true);
  startRecording();
  EXPECT_EQ(m_delegate->requestQuit(QuitOrigin::user), QuitReply::later);
  processEventsUntil([&] { return !m_quits.empty(); });
  EXPECT_EQ(m_questions, 1);
  EXPECT_EQ(m_quits.front().phase, Kind::idle);
  EXPECT_TRUE(m_quits.front().meetingIsSafe());
  EXPECT_EQ(captureStops(), 1);
  EXPECT_TRUE(m_delegate->isQuitting());

  // A second request while quitting joins the first.
  EXPECT_EQ(m_delegate->requestQuit(QuitOrigin::user), QuitReply::later);
  QCoreApplication::processEvents();
  EXPECT_EQ(m_quits.size(), 1u);
  EXPECT_EQ(m_quitsBegun, 1);
}

// Neither the session's end nor a signal waits for an answer, and a stop under way is not
// started again: each quit follows the stop.
TEST_F(AppDelegateTest, quitsThatCannotAskOrComeDuringAStopOnlyWaitForTheStop) {
  struct Case {
    const char* name;
    QuitOrigin origin;
    bool stopAlreadyUnderWay;
  };
  const Case cases[] = {
      {"session end", QuitOrigin::sessionEnd, false},
      {"termination signal", QuitOrigin::terminationSignal, false},
      {"user, during a stop", QuitOrigin::user, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relaunch();
    answerQuestionWith(false);
    m_stopGate = std::make_shared<NewestBuffer<bool, 1>>(); // the capture stops when let
    startRecording();
    std::shared_ptr<RunningTask<std::optional<CaptureSummary>>> stop;
    if (c.stopAlreadyUnderWay) {
      stop = startTask(scriptedModel().session().stopRecording());
      ASSERT_EQ(scriptedModel().session().phase().kind, Kind::stopping);
    }

    EXPECT_EQ(m_delegate->requestQuit(c.origin), QuitReply::later);
    processEventsUntil([&] { return scriptedModel().session().phase().kind == Kind::stopping; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_quits.empty()) << "not before the capture has stopped";
    EXPECT_EQ(m_quitsBegun, 1) << "the quit has begun, while the capture stops";
    m_stopGate->push(true);
    processEventsUntil([&] { return !m_quits.empty(); });
    EXPECT_EQ(m_quitsBegun, 1);
    EXPECT_EQ(m_questions, 0);
    EXPECT_EQ(m_quits.front().phase, Kind::idle);
    EXPECT_TRUE(m_quits.front().meetingIsSafe());
    EXPECT_EQ(captureStops(), 1);
    if (stop)
      (void)finishTask(stop);
  }
}

// A signal while the question is open does not wait for the answer; the answer that comes
// afterwards changes nothing.
TEST_F(AppDelegateTest, aSignalWhileTheUserIsAskedQuitsWithoutTheAnswer) {
  auto answer = std::make_shared<NewestBuffer<bool, 1>>();
  m_delegate->confirmQuitWhileRecording = [answer]() -> QCoro::Task<bool> {
    co_return (co_await answer->next()).value_or(false);
  };
  startRecording();
  EXPECT_EQ(m_delegate->requestQuit(QuitOrigin::user), QuitReply::later);
  EXPECT_EQ(m_delegate->requestQuit(QuitOrigin::terminationSignal), QuitReply::later);
  processEventsUntil([&] { return !m_quits.empty(); });
  answer->push(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(m_quits.size(), 1u);
  EXPECT_EQ(m_reopens, 0);
  EXPECT_TRUE(m_delegate->isQuitting());
}

TEST_F(AppDelegateTest, theLastWindowQuitsOnlyWithoutATrayAndAReopenShowsTheWindow) {
  EXPECT_FALSE(AppDelegate::quitsAfterLastWindowClosed(true));
  EXPECT_TRUE(AppDelegate::quitsAfterLastWindowClosed(false));
  EXPECT_TRUE(m_delegate->handleReopen(true));
  EXPECT_EQ(m_reopens, 0);
  m_delegate->reopenMainWindow = [this] { ++m_reopens; };
  EXPECT_TRUE(m_delegate->handleReopen(false));
  EXPECT_EQ(m_reopens, 1);
  m_delegate->reopenMainWindow = {};
  EXPECT_TRUE(m_delegate->handleReopen(false)) << "before the main window was ever shown";
}

TEST(AppDelegateTexts, theQuestionWhileRecording) {
  EXPECT_EQ(AppDelegate::quitWhileRecordingTitle(), QStringLiteral("正在录音"));
  EXPECT_EQ(AppDelegate::quitWhileRecordingText(), QStringLiteral("正在录音，退出将结束录音并保存已录内容。"));
  EXPECT_EQ(AppDelegate::quitWhileRecordingAcceptButton(), QStringLiteral("结束并退出"));
  EXPECT_EQ(AppDelegate::quitWhileRecordingCancelButton(), QStringLiteral("取消"));
}

// Each signal is reported once, on the event loop, instead of the handler found before;
// that handler is back once the watcher is gone.
TEST(TerminationSignalsTest, reportEachSignalAndPutTheFormerHandlersBack) {
  static std::atomic<int> formerCalls = 0;
  struct sigaction former {};
  former.sa_handler = [](int) { ++formerCalls; };
  sigemptyset(&former.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGINT, &former, &saved), 0);
  {
    TerminationSignals watcher;
    QList<int> received;
    QObject::connect(&watcher, &TerminationSignals::terminationRequested, &watcher,
                     [&](int number) { received << number; });
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    processEventsUntil([&] { return received.size() == 2; });
    EXPECT_EQ(received, (QList<int>{SIGINT, SIGTERM}));
    EXPECT_EQ(formerCalls, 0);
  }
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(formerCalls, 1);
  sigaction(SIGINT, &saved, nullptr);
}

// A real recording from the test microphone, ended by SIGTERM: the delegate lets the
// process go only once the meeting is finishing and the row of the last, short chunk is
// stored, covering everything recorded.
class AppDelegateRecording : public AppDelegateTest {
protected:
  std::shared_ptr<AudioCapture> makeCapture(CaptureMode mode) override {
    return AudioCaptureFactory::make(mode);
  }
};

TEST_F(AppDelegateRecording, aTerminationSignalQuitsOnlyAfterTheRecordingIsSafe) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  TerminationSignals signalWatcher;
  m_delegate->followTerminationSignals(signalWatcher);
  answerQuestionWith(false); // never asked: a signal cannot wait for an answer
  startRecording(chunksOfSeconds(1));
  QElapsedTimer recording;
  recording.start();
  processEventsUntil([&] { return recording.elapsed() >= 2500; });

  ASSERT_EQ(raise(SIGTERM), 0);
  processEventsUntil([&] { return !m_quits.empty(); });
  const QuitMoment& moment = m_quits.front();
  EXPECT_EQ(m_questions, 0);
  EXPECT_EQ(moment.phase, Kind::idle);
  EXPECT_TRUE(moment.meetingIsSafe());
  ASSERT_GE(moment.chunks.size(), 3);
  EXPECT_EQ(moment.chunks.front().startMs, 0);
  EXPECT_NEAR(static_cast<double>(moment.chunks.back().endMs),
              static_cast<double>(scriptedModel().session().completedRecordedMs()), 50.0);
  EXPECT_TRUE(scriptedModel().session().unregisteredChunks().empty());
}

// The same through a whole process: SIGTERM ends it with exit code 0, after the stop, and
// what it left in the data folder is the finished meeting with the rows of every chunk.
TEST_F(AppDelegateRecording, aTerminatedProcessExitsOnlyAfterStoringTheRecording) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  QProcess child; // the temporary home is in its environment
  child.start(QStringLiteral(COLLOQUAY_QUIT_CHILD), {});
  ASSERT_TRUE(child.waitForStarted());
  QString said;
  while (!said.contains(u'\n') && child.waitForReadyRead(30'000))
    said += QString::fromUtf8(child.readAllStandardOutput());
  ASSERT_TRUE(said.startsWith(QStringLiteral("recording "))) << said.toStdString()
                                                              << child.readAllStandardError().toStdString();
  const QString meetingID = said.mid(10).trimmed();
  runFor(std::chrono::milliseconds(2500));

  ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
  ASSERT_TRUE(child.waitForFinished(60'000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  const QString stopped = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
  ASSERT_TRUE(stopped.startsWith(QStringLiteral("stopped "))) << stopped.toStdString();
  const qint64 recordedMs = stopped.mid(8).toLongLong();
  EXPECT_GT(recordedMs, 2000);

  const std::shared_ptr<AppDatabase> store = AppDatabase::open(databasePath(), QStringLiteral("READER"));
  const MeetingSnapshot stored = store->fetchMeetingSnapshot(meetingID).value();
  EXPECT_TRUE(stored.meeting.status == MeetingStatus::finishing ||
              stored.meeting.status == MeetingStatus::completed);
  ASSERT_GE(stored.chunks.size(), 3);
  EXPECT_NEAR(static_cast<double>(stored.chunks.back().endMs), static_cast<double>(recordedMs), 50.0);
  for (const AudioChunkRecord& chunk : stored.chunks)
    EXPECT_TRUE(QFileInfo::exists(QDir(rootDirectory()).filePath(chunk.relativePath)))
        << chunk.relativePath.toStdString();
}

} // namespace
} // namespace tov
