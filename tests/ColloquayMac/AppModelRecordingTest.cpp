// Stopping a recording through the model, with a scripted capture whose stop the test holds:
// the wait follows the session's phase, ends at a ceiling when a stop never ends, and shows
// the capture's problems once the stop is done.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovEngine/ScriptedCapture.h"

#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Records/MeetingRecord.h"

#include <QSettings>
#include <QTemporaryDir>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;
using Kind = RecordingPhase::Kind;

class AppModelRecordingTest : public AppModelTest {
protected:
  AppModel& recordingModel() {
    if (!m_model)
      m_model = std::make_unique<AppModel>(
          environment(), AppModel::Options{.makeCapture = [this](CaptureMode) { return m_capture; },
                                           .clock = &m_clock,
                                           .now = {}});
    return *m_model;
  }
  void startRecording() {
    ProviderCapabilities capabilities;
    capabilities.maxChunkDuration = std::chrono::duration<double>(30);
    capabilities.maxUploadBytes = 25'000'000;
    capabilities.preferredFormat = AudioFormatSpec::speech16kMono;
    runToEnd(recordingModel().session().startRecording(CaptureMode::micOnly, "CONFIG", capabilities,
                                                       false, QString(), false));
    ASSERT_EQ(recordingModel().session().phase().kind, Kind::recording)
        << recordingModel().session().phase().message.toStdString();
  }
  [[nodiscard]] Kind phase() { return recordingModel().session().phase().kind; }

  std::shared_ptr<ScriptedCapture> m_capture = std::make_shared<ScriptedCapture>(CaptureMode::micOnly);
};

TEST_F(AppModelRecordingTest, stoppingWhileIdleReturnsAtOnceAndSaysNothing) {
  runToEnd(recordingModel().stopRecordingAndWait());
  EXPECT_EQ(phase(), Kind::idle);
  EXPECT_EQ(recordingModel().errorMessage(), std::nullopt);
}

// Two stops at once (the stop button, then quitting): both return only once the stop is
// done, and the capture's problems are shown once it is.
TEST_F(AppModelRecordingTest, everyWaiterReturnsOnlyWhenTheStopIsDone) {
  m_capture->summary.errors = {QStringLiteral("麦克风已断开")};
  m_capture->stopGate = std::make_shared<NewestBuffer<bool, 1>>();
  startRecording();
  const QString meetingID = recordingModel().session().phase().meetingID;

  const auto first = startTask(recordingModel().stopRecordingAndWait());
  const auto second = startTask(recordingModel().stopRecordingAndWait());
  processEventsUntil([&] { return phase() == Kind::stopping; });
  for (int i = 0; i < 50; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(first->ended);
  EXPECT_FALSE(second->ended);
  EXPECT_EQ(recordingModel().errorMessage(), std::nullopt);

  m_capture->stopGate->push(true);
  finishTask(first);
  finishTask(second);
  EXPECT_NE(phase(), Kind::stopping);
  EXPECT_NE(database().fetchMeeting(meetingID)->status, MeetingStatus::recording);
  ASSERT_TRUE(recordingModel().errorMessage());
  EXPECT_EQ(recordingModel().errorMessage(),
            QStringLiteral("录音过程中出现问题：麦克风已断开。已录下的内容已保存。"));
}

// A capture whose stop never returns: the wait gives up after a minute on the monotonic
// clock, so quitting goes on.
TEST_F(AppModelRecordingTest, aStopThatNeverEndsIsWaitedForAMinuteAtMost) {
  m_capture->stopGate = std::make_shared<NewestBuffer<bool, 1>>();
  startRecording();
  const auto stop = startTask(recordingModel().stopRecordingAndWait());
  processEventsUntil([&] { return phase() == Kind::stopping; });
  waitForSleepers(1); // the waiter (the background work is not started)
  advanceClock(59s);
  EXPECT_FALSE(stop->ended);
  advanceClock(1s);
  finishTask(stop);
  EXPECT_EQ(phase(), Kind::stopping);

  m_capture->stopGate->push(true); // let it end before the test does
  processEventsUntil([&] { return phase() != Kind::stopping; });
}

// An export pressed while a recording runs, or while it stops, closes the sheet with a
// message and writes nothing.
TEST_F(AppModelRecordingTest, anExportIsRefusedWhileRecordingOrStopping) {
  QTemporaryDir vault;
  {
    QSettings defaults;
    saveDefaultExportFolder(defaults, vault.path());
  }
  m_capture->stopGate = std::make_shared<NewestBuffer<bool, 1>>();
  startRecording();
  const QString meetingID = recordingModel().session().phase().meetingID;
  const auto pressExport = [&] {
    runToEnd(recordingModel().presentExport(ExportEntry::meeting(meetingID)));
    ASSERT_TRUE(recordingModel().exportSheet());
    processEventsUntil([&] { return !recordingModel().exportSheet()->isCounting; });
    ASSERT_GT(recordingModel().exportSheet()->fileCount.value_or(0), 0);
    runToEnd(recordingModel().runExport());
    EXPECT_FALSE(recordingModel().exportSheet());
    EXPECT_EQ(recordingModel().errorMessage(), QStringLiteral("录音中暂不能导出"));
    EXPECT_FALSE(recordingModel().exportResult());
    EXPECT_TRUE(QDir(vault.path()).isEmpty());
    recordingModel().setErrorMessage(std::nullopt);
  };
  {
    SCOPED_TRACE("recording");
    pressExport();
  }
  const auto stop = startTask(recordingModel().stopRecordingAndWait());
  processEventsUntil([&] { return phase() == Kind::stopping; });
  {
    SCOPED_TRACE("stopping");
    pressExport();
  }
  m_capture->stopGate->push(true);
  finishTask(stop);
}

} // namespace
} // namespace tov
