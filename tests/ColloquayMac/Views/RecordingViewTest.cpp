// The live recording view on the real model over a seeded home, with a real recording of
// the session (scripted captures): meters and hints of the mode, the transcript and the
// outline column following the store, capture warnings, jumps from the outline, and the
// stop with its confirmation.

#include "ColloquayMac/Outline/LiveOutlinePanel.h"
#include "ColloquayMac/Recording/RecordingView.h"
#include "ColloquayMac/Recording/TrackMeters.h"
#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Shell/LevelMeterView.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "support/AsyncTestSupport.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using Kind = RecordingPhase::Kind;
using test::runToEnd;

QCoro::Task<void> record(RecordingSession& session, CaptureMode mode, bool outline) {
  co_await session.startRecording(mode, QStringLiteral("CONFIG"), ProviderCapabilities{}, outline,
                                  QStringLiteral("project-uncategorized"), false);
}

class RecordingViewTest : public testing::Test {
protected:
  void TearDown() override {
    view.reset();
    if (app.model && app.model->session().phase().kind == Kind::recording)
      (void)runToEnd(app.model->session().stopRecording());
  }

  // Starts a recording and shows its view.
  RecordingView& showRecording(CaptureMode mode, bool outline) {
    app.start(false);
    runToEnd(record(app.model->session(), mode, outline));
    const RecordingPhase phase = app.model->session().phase();
    EXPECT_EQ(phase.kind, Kind::recording) << phase.message.toStdString();
    meetingID = phase.meetingID;
    view = std::make_unique<RecordingView>(*app.model, meetingID, mode, phase.startedAt,
                                           [this] { ++settingsOpened; });
    view->resize(900, 640);
    view->show();
    return *view;
  }
  void addSegment(int index, const QString& text) {
    app.database().write([&](Transaction& tx) {
      const QString chunk = QStringLiteral("%1-C%2").arg(meetingID).arg(index);
      tx.execute(QStringLiteral("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, "
                                "track, relativePath, sampleRate, channelCount) VALUES "
                                "(?, ?, ?, 'DEVICE-TEST', ?, 'mic', ?, 48000.0, 1)"),
                 chunk + QStringLiteral("-REC"), test::someInstant, test::someInstant, meetingID,
                 chunk + QStringLiteral(".caf"));
      tx.execute(QStringLiteral("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, "
                                "recordingID, track, \"index\", startMs, endMs, relativePath, status) "
                                "VALUES (?, ?, ?, 'DEVICE-TEST', ?, ?, 'mic', ?, ?, ?, ?, 'done')"),
                 chunk, test::someInstant, test::someInstant, meetingID, chunk + QStringLiteral("-REC"),
                 index, index * 30'000LL, (index + 1) * 30'000LL, chunk + QStringLiteral(".wav"));
      test::insertSegment(tx, QStringLiteral("%1-S%2").arg(meetingID).arg(index), meetingID, chunk,
                          index * 30'000LL, text);
    });
  }
  template <typename T>
  T* find(const char* name) const {
    return view->findChild<T*>(QString::fromLatin1(name));
  }
  [[nodiscard]] bool shown(const char* name) const {
    auto* widget = find<QWidget>(name);
    return widget && widget->isVisibleTo(view.get());
  }

  test::RecordingModel app;
  std::unique_ptr<RecordingView> view;
  QString meetingID;
  int settingsOpened = 0;
};

// One meter per recorded track, the microphone first; the headphones hint only while the
// computer's audio is recorded.
TEST_F(RecordingViewTest, showsTheMetersAndHintOfItsMode) {
  showRecording(CaptureMode::micAndSystem, false);
  QStringList labels;
  for (const LevelMeterView* meter : view->meters().meters())
    labels << meter->label();
  EXPECT_EQ(labels, (QStringList{QStringLiteral("麦克风"), QStringLiteral("电脑声音")}));
  EXPECT_TRUE(shown("headphonesHint"));

  app.captures.deliverLevels({{Track::system, AudioLevel{0.8f, 0.3f}}});
  ASSERT_TRUE(test::eventually([&] { return view->meters().meters()[1]->shownLevel().peak == 0.8f; }));
  EXPECT_EQ(view->meters().meters()[0]->shownLevel().peak, 0.0f);

  view.reset();
  view = std::make_unique<RecordingView>(*app.model, meetingID, CaptureMode::micOnly,
                                         QDateTime::currentDateTimeUtc(), [] {});
  EXPECT_EQ(view->meters().meters().size(), 1);
  EXPECT_EQ(find<QWidget>("headphonesHint"), nullptr);
}

// Recorded with the on-device service in a language its engine has no model for, the view
// says that the recording will not be transcribed in place of the first text's promise; once
// English is chosen in the settings, the promise is back.
TEST_F(RecordingViewTest, saysInsteadOfTheFirstTextWhenNoTextWillCome) {
  if (!LocalSpeech::defaultEngine())
    GTEST_SKIP() << "the English speech model (pocketsphinx-en-us) is not installed";
  app.start(false);
  const EngineEnvironment& engine = *app.model->environment().engine;
  const std::optional<QString> local = LocalTranscriptionUI::localConfigID(app.model->transcriptionConfigs());
  ASSERT_TRUE(local) << "on-device transcription is set up at start where its model is installed";
  ASSERT_TRUE(LocalTranscriptionUI::setLanguage(QStringLiteral("zh_CN"), *local, engine));
  app.model->refreshProviderConfigs();
  runToEnd(app.model->session().startRecording(CaptureMode::micOnly, *local, ProviderCapabilities{}, false,
                                               QStringLiteral("project-uncategorized"), false));
  const RecordingPhase phase = app.model->session().phase();
  ASSERT_EQ(phase.kind, Kind::recording) << phase.message.toStdString();
  view = std::make_unique<RecordingView>(*app.model, phase.meetingID, CaptureMode::micOnly, phase.startedAt,
                                         [this] { ++settingsOpened; });
  view->show();
  const QLabel& placeholder = *view->transcript().placeholderTitle();
  ASSERT_TRUE(test::eventually([&] { return view->untranscribed() == true; }));
  EXPECT_TRUE(view->transcript().isShowingPlaceholder());
  EXPECT_EQ(placeholder.text(), QStringLiteral("正在录音；该语言暂不支持本机转写，录音不会转成文字"));

  ASSERT_TRUE(LocalTranscriptionUI::setLanguage(QStringLiteral("en_US"), *local, engine));
  app.model->refreshProviderConfigs();
  ASSERT_TRUE(test::eventually([&] { return view->untranscribed() == false; }));
  EXPECT_EQ(placeholder.text(), QStringLiteral("正在录音，第一段文字约 30 秒后出现"));
}

// With the live outline on, the column comes with the first snapshot, while the placeholder
// stays until the first segment; segments then show as the store delivers them.
TEST_F(RecordingViewTest, theTranscriptAndOutlineFollowTheStore) {
  showRecording(CaptureMode::micOnly, true);
  EXPECT_TRUE(view->transcript().isShowingPlaceholder());
  EXPECT_EQ(view->transcript().placeholderTitle()->text(),
            QStringLiteral("正在录音，第一段文字约 30 秒后出现"));

  ASSERT_TRUE(test::eventually([&] { return view->snapshot().has_value(); }));
  EXPECT_TRUE(shown("outlineColumn"));
  ASSERT_NE(view->outlinePanel(), nullptr);
  EXPECT_EQ(view->outlinePanel()->width(), RecordingView::outlineWidth);
  EXPECT_TRUE(view->transcript().isShowingPlaceholder());

  addSegment(0, QStringLiteral("大家好，我们开始。"));
  addSegment(1, QStringLiteral("先看交付计划。"));
  ASSERT_TRUE(test::eventually([&] { return view->transcript().model().rowCount() == 2; }));
  EXPECT_FALSE(view->transcript().isShowingPlaceholder());
  EXPECT_EQ(view->transcript().model().row(1).entry.text, QStringLiteral("先看交付计划。"));
  app.captures.deliverWarning(QStringLiteral("麦克风断开了"));
  app.captures.deliverLevels({{Track::mic, AudioLevel{0.4f, 0.1f}}});
  test::saveShot(*view, QStringLiteral("live-recording-view"));
}

// No snapshot (no such meeting), or a meeting whose live outline is off: no outline column.
TEST_F(RecordingViewTest, aMeetingWithoutLiveOutlineNeverShowsTheColumn) {
  showRecording(CaptureMode::micOnly, false);
  {
    RecordingView unknown(*app.model, QStringLiteral("NO-SUCH-MEETING"), CaptureMode::micOnly,
                          QDateTime::currentDateTimeUtc(), [] {});
    // A view of a known meeting made after it has its first value after the unknown one's.
    const RecordingView known(*app.model, meetingID, CaptureMode::micOnly,
                              QDateTime::currentDateTimeUtc(), [] {});
    ASSERT_TRUE(test::eventually([&] { return known.snapshot().has_value(); }));
    EXPECT_EQ(unknown.snapshot(), std::nullopt);
    EXPECT_TRUE(unknown.transcript().isShowingPlaceholder());
    EXPECT_EQ(unknown.outlinePanel(), nullptr);
  }
  ASSERT_TRUE(test::eventually([&] { return view->snapshot().has_value(); }));
  addSegment(0, QStringLiteral("第一段"));
  ASSERT_TRUE(test::eventually([&] { return view->transcript().model().rowCount() == 1; }));
  EXPECT_FALSE(shown("outlineColumn"));
  EXPECT_EQ(view->outlinePanel(), nullptr);
}

// The capture's warning comes up on the view; without one nothing stands in its place.
TEST_F(RecordingViewTest, showsTheCapturesWarning) {
  showRecording(CaptureMode::micOnly, false);
  EXPECT_FALSE(shown("captureWarning"));
  app.captures.deliverWarning(QStringLiteral("麦克风断开了"));
  ASSERT_TRUE(test::eventually([&] { return shown("captureWarning"); }));
  EXPECT_TRUE(find<QLabel>("captureWarning")->text().endsWith(QStringLiteral("录音出现问题：麦克风断开了")));
}

// A topic picked in the live outline moves the transcript ("回到最新" comes up); the same
// topic twice is two jumps; "回到最新" clears the jump and goes away.
TEST_F(RecordingViewTest, outlineTopicsJumpAndBackToLatestClears) {
  showRecording(CaptureMode::micOnly, true);
  ASSERT_TRUE(test::eventually([&] { return view->outlinePanel() != nullptr; }));
  EXPECT_FALSE(shown("backToLatestButton"));

  Q_EMIT view->outlinePanel()->jumpRequested(60'000);
  ASSERT_TRUE(view->jump().has_value());
  const TranscriptJump first = *view->jump();
  EXPECT_EQ(first.ms, 60'000);
  EXPECT_EQ(view->transcript().jump(), view->jump());
  EXPECT_TRUE(shown("backToLatestButton"));

  Q_EMIT view->outlinePanel()->jumpRequested(60'000);
  EXPECT_NE(view->jump(), first);
  EXPECT_EQ(view->transcript().jump(), view->jump());

  QTest::mouseClick(find<QPushButton>("backToLatestButton"), Qt::LeftButton);
  EXPECT_EQ(view->jump(), std::nullopt);
  EXPECT_EQ(view->transcript().jump(), std::nullopt);
  EXPECT_FALSE(shown("backToLatestButton"));
}

// "继续录音" changes nothing; "结束录音" selects exactly this meeting and stops it. While
// stopping the button is disabled and the indicator shows. The alert keeps its words whole.
TEST_F(RecordingViewTest, stopsAfterTheConfirmationWithOnlyThisMeetingSelected) {
  showRecording(CaptureMode::micOnly, false);
  app.model->setSidebarSelections({SidebarItem::meeting(app.home.weekly.id),
                                   SidebarItem::meeting(app.home.interview.id)});

  auto* stop = find<QPushButton>("stopButton");
  QTest::mouseClick(stop, Qt::LeftButton);
  QMessageBox* box = view->stopConfirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("结束这场录音？"));
  EXPECT_EQ(box->informativeText(), QStringLiteral("结束后，剩余片段会继续转写。"));
  test::expectAlertKeepsWordsWhole(*box, box->text(), box->informativeText());
  test::saveShot(*box, QStringLiteral("stop-recording-alert"));
  QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("continueRecordingButton")), Qt::LeftButton);
  EXPECT_EQ(view->stopConfirmation(), nullptr);
  EXPECT_EQ(app.model->session().phase().kind, Kind::recording);
  EXPECT_EQ(app.model->sidebarSelections().size(), 2);

  QTest::mouseClick(stop, Qt::LeftButton);
  box = view->stopConfirmation();
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("endRecordingButton")), Qt::LeftButton);
  EXPECT_EQ(app.model->sidebarSelections(), SidebarSelection{SidebarItem::meeting(meetingID)});
  ASSERT_TRUE(test::eventually([&] { return app.model->session().phase().kind == Kind::idle; }));
  EXPECT_NE(app.database().fetchMeeting(meetingID)->status, MeetingStatus::recording);

  view->setStopping(true);
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(shown("stoppingIndicator"));
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_EQ(view->stopConfirmation(), nullptr);
}

// A row the store cannot read (a value this version does not know) fails the stream that
// reads it: its message comes up once, the view keeps what it showed and stops following
// (a later good write changes nothing and reports nothing).
TEST_F(RecordingViewTest, aFailingStreamReportsOnceAndKeepsWhatWasShown) {
  showRecording(CaptureMode::micOnly, true);
  addSegment(0, QStringLiteral("第一段"));
  struct Case {
    const char* name;
    QString breakRow;
    QString message;
    QString repairRow;
  };
  const Case cases[] = {
      {"transcript",
       QStringLiteral("INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, "
                      "track, startMs, endMs, text, rawText) SELECT 'BROKEN', createdAt, updatedAt, "
                      "deviceID, meetingID, chunkID, 'no-such-track', 500, 900, 'x', 'x' FROM segment "
                      "WHERE meetingID = ?"),
       QStringLiteral("读取转写失败："), QStringLiteral("DELETE FROM segment WHERE id = 'BROKEN' AND ? <> ''")},
      {"outline",
       QStringLiteral("INSERT INTO outlineState (id, createdAt, updatedAt, deviceID, meetingID, "
                      "modelName, memory, processedSegmentIDsJSON, status, lastError) VALUES "
                      "('BROKEN', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000', 'DEVICE-TEST', "
                      "?, 'm', '', '[]', 'no-such-status', '')"),
       QStringLiteral("读取大纲失败："), QStringLiteral("DELETE FROM outlineState WHERE meetingID = ?")},
  };
  int next = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view = std::make_unique<RecordingView>(*app.model, meetingID, CaptureMode::micOnly,
                                           QDateTime::currentDateTimeUtc(), [] {});
    ASSERT_TRUE(test::eventually([&] { return view->transcript().model().rowCount() == next; }));
    ASSERT_TRUE(test::eventually([&] { return view->outlinePanel() != nullptr; }));
    app.model->setErrorMessage(std::nullopt);

    app.database().write([&](Transaction& tx) { tx.execute(c.breakRow, meetingID); });
    ASSERT_TRUE(test::eventually([&] { return app.model->errorMessage().has_value(); }));
    EXPECT_TRUE(app.model->errorMessage()->startsWith(c.message)) << app.model->errorMessage()->toStdString();
    EXPECT_EQ(view->transcript().model().rowCount(), next);
    EXPECT_NE(view->outlinePanel(), nullptr);

    app.model->setErrorMessage(std::nullopt);
    app.database().write([&](Transaction& tx) { tx.execute(c.repairRow, meetingID); });
    addSegment(next, QStringLiteral("后来的一段"));
    // A view opened after the write reads the store after the failed one was told of it.
    const RecordingView later(*app.model, meetingID, CaptureMode::micOnly,
                              QDateTime::currentDateTimeUtc(), [] {});
    ASSERT_TRUE(test::eventually([&] { return later.transcript().model().rowCount() == next + 1; }));
    EXPECT_EQ(app.model->errorMessage(), std::nullopt);
    if (std::string(c.name) == "transcript") {
      EXPECT_EQ(view->transcript().model().rowCount(), next) << "the failed stream was followed again";
    }
    ++next;
  }
}

// The running time: zero during the first second and while the clock lies before the
// start; whole seconds from the start after that, moving on as each second passes.
TEST_F(RecordingViewTest, theRunningTimeCountsWholeSecondsFromTheStart) {
  app.start(false);
  const auto now = [] { return QDateTime::currentDateTimeUtc(); };
  // The view read the clock at some moment from `before` to `after`, which a busy machine
  // may hold a second apart; the texts are of fixed width and order as the times do.
  const auto shownBetween = [](const QString& text, const QDateTime& startedAt, const QDateTime& before,
                               const QDateTime& after) -> testing::AssertionResult {
    const QString earliest = formatElapsed(startedAt, before);
    const QString latest = formatElapsed(startedAt, after);
    if (earliest <= text && text <= latest)
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << text.toStdString() << " is not from " << earliest.toStdString()
                                       << " to " << latest.toStdString();
  };
  struct Case {
    const char* name;
    qint64 startMs;  // from now
    QString text;    // read at once
  };
  for (const Case& c : {Case{"just started", 0, QStringLiteral("00:00:00")},
                        Case{"clock before the start", 30'000, QStringLiteral("00:00:00")},
                        Case{"an hour and a bit", -3'601'300, QStringLiteral("01:00:01")}}) {
    SCOPED_TRACE(c.name);
    const QDateTime before = now();
    const QDateTime startedAt = before.addMSecs(c.startMs);
    RecordingView shownView(*app.model, QStringLiteral("M"), CaptureMode::micOnly, startedAt, [] {});
    const QDateTime after = now();
    EXPECT_EQ(formatElapsed(startedAt, before), c.text);
    EXPECT_TRUE(shownBetween(shownView.elapsedText(), startedAt, before, after));
  }

  const QDateTime before = now();
  const QDateTime startedAt = before.addMSecs(-1500);
  RecordingView ticking(*app.model, QStringLiteral("M"), CaptureMode::micOnly, startedAt, [] {});
  EXPECT_TRUE(shownBetween(ticking.elapsedText(), startedAt, before, now()));
  // A timer of the test's own, due a little after the second moves on, comes after the
  // view's tick however late a busy machine runs them both: timers fire in the order they
  // are due.
  std::optional<QString> shownThen;
  QDateTime firedAt;
  QTimer::singleShot(std::max<qint64>(0, now().msecsTo(startedAt.addMSecs(2'200))), Qt::PreciseTimer,
                     &ticking, [&] {
                       shownThen = ticking.elapsedText();
                       firedAt = now();
                     });
  ASSERT_TRUE(test::eventually([&] { return shownThen.has_value(); }, 10s));
  EXPECT_TRUE(shownBetween(*shownThen, startedAt, startedAt.addMSecs(2'000), firedAt));
}

} // namespace
} // namespace tov
