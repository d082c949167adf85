// The new-recording form on the real model over a seeded home: level monitoring behind the
// consent, mode changes, the project and service pickers following the model, the library
// and outline sections, and the start with what it stores.

#include "ColloquayMac/Recording/NewRecordingView.h"
#include "ColloquayMac/Recording/TrackMeters.h"
#include "ColloquayMac/Shell/LevelMeterView.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/TovEngine/ScriptedCapture.h"
#include "tests/support/PulseTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using Kind = RecordingPhase::Kind;

QStringList meterLabels(const TrackMeters& meters) {
  QStringList labels;
  for (const LevelMeterView* meter : meters.meters())
    labels << meter->label();
  return labels;
}

class NewRecordingViewTest : public testing::Test {
protected:
  void SetUp() override { REQUIRE_SERVICE(test::Service::secretService); }
  void TearDown() override {
    form.reset();
    if (app.model && app.model->session().phase().kind != Kind::idle)
      (void)test::eventually([&] {
        const Kind kind = app.model->session().phase().kind;
        if (kind == Kind::recording || kind == Kind::monitoring)
          (void)app.model->session().stopRecording();
        return kind == Kind::idle;
      });
  }

  NewRecordingView& show() {
    form = std::make_unique<NewRecordingView>(
        *app.model, NewRecordingView::Actions{.openSettings = [this] { ++settingsOpened; },
                                              .createProject = [this] { ++projectSheets; }});
    form->resize(640, 900);
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return *form;
  }
  template <typename T>
  T* find(const char* name) const {
    return form->findChild<T*>(QString::fromLatin1(name));
  }
  [[nodiscard]] bool shown(const char* name) const {
    auto* widget = find<QWidget>(name);
    return widget && widget->isVisibleTo(form.get());
  }
  [[nodiscard]] Kind phase() const { return app.model->session().phase().kind; }
  [[nodiscard]] bool monitoring(CaptureMode mode) const {
    const RecordingPhase& now = app.model->session().phase();
    return now.kind == Kind::monitoring && now.mode == mode;
  }
  [[nodiscard]] bool projectsLoaded() const { return !app.model->projects().isEmpty(); }
  // Delivers a microphone level from the running capture and waits for the session to show
  // it: a later event than anything asked of the session before.
  [[nodiscard]] bool aLevelComesThrough(float peak) {
    app.captures.deliverLevels({{Track::mic, AudioLevel{peak, peak / 2}}});
    return test::eventually([&] {
      const AudioLevels& levels = app.model->session().levels();
      const auto mic = levels.find(Track::mic);
      return mic != levels.end() && mic->second.peak == peak;
    });
  }

  test::RecordingModel app;
  std::unique_ptr<NewRecordingView> form;
  int settingsOpened = 0;
  int projectSheets = 0;
};

// Switching to the computer's audio while monitoring: a second meter (after the
// microphone's), the hints change, and the capture restarts in the new mode; the meters
// show the capture's levels.
TEST_F(NewRecordingViewTest, aModeChangeRestartsMonitoringWithItsMeters) {
  app.start(true);
  show();
  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micOnly); }));
  EXPECT_EQ(meterLabels(form->meters()), QStringList{QStringLiteral("麦克风")});
  EXPECT_FALSE(shown("headphonesHint"));
  const QString micOnlyHint = find<QLabel>("modeHint")->text();

  // The mode strip is the shared segmented control.
  EXPECT_NE(qobject_cast<SegmentedPicker*>(find<QPushButton>("modeMicAndSystem")->parentWidget()),
            nullptr);
  QTest::mouseClick(find<QPushButton>("modeMicAndSystem"), Qt::LeftButton);
  EXPECT_EQ(meterLabels(form->meters()), (QStringList{QStringLiteral("麦克风"), QStringLiteral("电脑声音")}));
  EXPECT_TRUE(shown("headphonesHint"));
  EXPECT_NE(find<QLabel>("modeHint")->text(), micOnlyHint);
  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micAndSystem); }));
  EXPECT_EQ(app.captures.modes(), (QList<CaptureMode>{CaptureMode::micOnly, CaptureMode::micAndSystem}));

  app.captures.deliverLevels({{Track::mic, AudioLevel{0.5f, 0.2f}}});
  ASSERT_TRUE(test::eventually([&] { return form->meters().meters()[0]->shownLevel().peak == 0.5f; }));
  EXPECT_EQ(form->meters().meters()[1]->shownLevel().peak, 0.0f);
  test::saveShot(*form, QStringLiteral("new-recording-form"));
}

// A mode picked while the capture is still starting is the one monitored in the end.
TEST_F(NewRecordingViewTest, aModePickedWhileStartingIsMonitoredOnceStarted) {
  app.start(true);
  app.captures.holdStarts();
  show();
  ASSERT_EQ(phase(), Kind::starting);
  form->setMode(CaptureMode::micAndSystem);
  app.captures.releaseStarts();
  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micAndSystem); }));
}

// The window going while the form's monitoring starts takes the form and then the model
// away; the start ends later without touching either and stops the capture it started.
TEST_F(NewRecordingViewTest, theFormAndModelGoneWhileMonitoringStartsLeaveNoCaptureRunning) {
  app.start(true);
  app.captures.holdStarts();
  show();
  ASSERT_EQ(phase(), Kind::starting);
  const std::shared_ptr<test::ScriptedCapture> capture = app.captures.newest();
  ASSERT_NE(capture, nullptr);
  form.reset();
  app.model.reset();
  app.captures.releaseStarts();
  EXPECT_TRUE(test::eventually([&] { return capture->stops == 1; }));
  EXPECT_FALSE(capture->running);
}

// No microphone before a consent; once the onboarding's consent starts the background work,
// monitoring begins.
TEST_F(NewRecordingViewTest, monitorsOnlyAfterThePrivacyConsent) {
  app.start(false);
  show();
  // The form has its projects once it has set itself up, a monitoring start included.
  ASSERT_TRUE(test::eventually([&] { return projectsLoaded(); }));
  EXPECT_EQ(phase(), Kind::idle);
  EXPECT_EQ(app.captures.modes(), QList<CaptureMode>());

  test::storeConsent(true);
  QSettings defaults;
  app.model->startBackgroundWorkIfConsented(defaults);
  EXPECT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micOnly); }));
}

// Leaving the form while monitoring stops the capture; a failed capture shows its text in
// red under the meters and leaves the start button enabled.
TEST_F(NewRecordingViewTest, leavingStopsMonitoringAndAFailedCaptureShowsItsText) {
  app.start(true);
  app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
  app.captures.failNextStart(QStringLiteral("找不到麦克风"));
  show();
  ASSERT_TRUE(test::eventually([&] { return phase() == Kind::failed; }));
  EXPECT_TRUE(shown("phaseFailure"));
  EXPECT_EQ(find<QLabel>("phaseFailure")->text(), QStringLiteral("找不到麦克风"));
  EXPECT_TRUE(form->startButton().isEnabled());

  form->setMode(CaptureMode::micAndSystem);
  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micAndSystem); }));
  EXPECT_FALSE(shown("phaseFailure"));
  form.reset();
  EXPECT_TRUE(test::eventually([&] { return phase() == Kind::idle; }));
}

// The form over the sound server: with no microphone it says so, and a microphone that
// comes while it is shown is monitored at once, its level on the meter.
class NewRecordingMicrophone : public NewRecordingViewTest {};

TEST_F(NewRecordingMicrophone, aMicrophoneLoadedAfterTheFormOpenedShowsItsLevel) {
  REQUIRE_SERVICE(test::Service::pulseAudio);
  test::TestMicrophone microphone;
  microphone.unload();
  app.start(true, test::RecordingModel::Captures::soundServer);
  show();
  ASSERT_TRUE(test::eventually([&] { return phase() == Kind::failed; }));
  EXPECT_TRUE(find<QLabel>("phaseFailure")->text().contains(QStringLiteral("没有可用的麦克风输入")))
      << find<QLabel>("phaseFailure")->text().toStdString();

  microphone.load();
  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micOnly); }));
  EXPECT_FALSE(shown("phaseFailure"));
  // The speech has loud words in every loop. How long to wait is counted in what the
  // microphone gave the server, not in time, which a busy machine stretches: two loops
  // since monitoring began leave one whole loop for the words to reach the meter.
  const std::int64_t monitoredFrom = microphone.framesTaken();
  const auto twoLoops = 2 * static_cast<std::int64_t>(test::recordedSpeech16().size());
  bool loud = false;
  ASSERT_TRUE(test::eventually(
      [&] {
        loud = form->meters().meters()[0]->shownLevel().peak > 0.05f;
        return loud || microphone.framesTaken() - monitoredFrom >= twoLoops;
      },
      60s))
      << "the server took " << microphone.framesTaken() - monitoredFrom << " frames of "
      << twoLoops;
  EXPECT_TRUE(loud) << "two loops of speech went to the server and the meter stayed low";
}

// A project asked for from the sidebar becomes the form's project before or while it is
// shown, and the request is consumed; a remembered project that was deleted reads as the
// uncategorised one once the projects are loaded.
TEST_F(NewRecordingViewTest, takesTheRequestedProjectAndResolvesAStaleOne) {
  QSettings().setValue(QStringLiteral("Colloquay.lastProjectID"), QStringLiteral("project-deleted"));
  app.start(true);
  show();
  ASSERT_TRUE(test::eventually([&] { return projectsLoaded(); }));
  EXPECT_TRUE(test::eventually([&] { return form->projectID() == QStringLiteral("project-uncategorized"); }));
  EXPECT_EQ(find<QComboBox>("projectPicker")->currentText(), QStringLiteral("未分类"));

  app.model->setNewRecordingProjectID(app.home.project.id);
  EXPECT_EQ(form->projectID(), app.home.project.id);
  EXPECT_EQ(find<QComboBox>("projectPicker")->currentText(), QStringLiteral("产品评审"));
  EXPECT_EQ(app.model->newRecordingProjectID(), std::nullopt);

  form.reset();
  app.model->setNewRecordingProjectID(QStringLiteral("project-uncategorized"));
  show();
  EXPECT_EQ(form->projectID(), QStringLiteral("project-uncategorized"));
  EXPECT_EQ(app.model->newRecordingProjectID(), std::nullopt);

  QTest::mouseClick(find<QPushButton>("newProjectButton"), Qt::LeftButton);
  EXPECT_EQ(projectSheets, 1);
  ProjectRecord created;
  created.id = app.home.project.id;
  form->projectCreated(created);
  EXPECT_EQ(form->projectID(), app.home.project.id);
}

// Without a speech service the row "尚未配置转写服务" stands in for the picker and nothing
// starts, Return included; a service deleted while the form is shown falls back to the
// default one.
TEST_F(NewRecordingViewTest, followsTheSpeechServicesAndStartsNothingWithoutOne) {
  app.start(true);
  app.removeConfigurations(ProviderKind::asr);
  show();
  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micOnly); }));
  EXPECT_TRUE(shown("noTranscriptionConfig"));
  EXPECT_FALSE(form->startButton().isEnabled());
  QTest::keyClick(form.get(), Qt::Key_Return);
  ASSERT_TRUE(aLevelComesThrough(0.3f));
  EXPECT_EQ(phase(), Kind::monitoring);
  QTest::mouseClick(find<QPushButton>("openSettingsForService"), Qt::LeftButton);
  EXPECT_EQ(settingsOpened, 1);

  const QString first = app.addSpeechService(QStringLiteral("甲"), QStringLiteral("http://127.0.0.1:9/a"));
  const QString second = app.addSpeechService(QStringLiteral("乙"), QStringLiteral("http://127.0.0.1:9/b"), false);
  EXPECT_FALSE(shown("noTranscriptionConfig"));
  EXPECT_EQ(form->configID(), first);
  EXPECT_TRUE(form->startButton().isEnabled());
  auto* picker = find<QComboBox>("configPicker");
  picker->setCurrentIndex(picker->findData(second));
  Q_EMIT picker->activated(picker->currentIndex());
  EXPECT_EQ(form->configID(), second);

  EngineEnvironment& engine = *app.model->environment().engine;
  app.database().deleteProviderConfig(second, OpenAICompatibleASR::descriptor(), engine.credentials(),
                                      QDateTime::currentDateTimeUtc());
  app.model->refreshProviderConfigs();
  EXPECT_EQ(form->configID(), first);
  app.removeConfigurations(ProviderKind::asr);
  EXPECT_EQ(form->configID(), std::nullopt);
  EXPECT_TRUE(shown("noTranscriptionConfig"));
  EXPECT_FALSE(form->startButton().isEnabled());
}

// The on-device service in a language its engine has no model for: before the start the form
// says that the recording will not be transcribed and points to the settings, and it still
// records. In English, or with a cloud service chosen, it says nothing of the kind.
TEST_F(NewRecordingViewTest, saysBeforeTheStartWhenTheServiceWillNotTranscribeTheRecording) {
  if (!LocalSpeech::defaultEngine())
    GTEST_SKIP() << "the English speech model (pocketsphinx-en-us) is not installed";
  app.start(true);
  const EngineEnvironment& engine = *app.model->environment().engine;
  const std::optional<QString> local = LocalTranscriptionUI::localConfigID(app.model->transcriptionConfigs());
  ASSERT_TRUE(local) << "on-device transcription is set up at start where its model is installed";
  const QString cloud = app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"), false);
  const auto setLanguage = [&](const char* language) {
    ASSERT_TRUE(LocalTranscriptionUI::setLanguage(QString::fromLatin1(language), *local, engine));
    app.model->refreshProviderConfigs();
  };
  setLanguage("zh_CN");
  show();
  auto* picker = find<QComboBox>("configPicker");
  const auto choose = [&](const QString& configID) {
    picker->setCurrentIndex(picker->findData(configID));
    Q_EMIT picker->activated(picker->currentIndex());
    ASSERT_EQ(form->configID(), configID);
  };
  const auto told = [&](bool untranscribed) {
    return test::eventually([&] { return form->untranscribed() == untranscribed; }) &&
           shown("untranscribedLanguage") == untranscribed;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool untranscribed;
  };
  const Step steps[] = {
      {"on-device, Chinese", [&] { choose(*local); }, true},
      {"cloud", [&] { choose(cloud); }, false},
      {"on-device again", [&] { choose(*local); }, true},
      {"English chosen in the settings", [&] { setLanguage("en_US"); }, false},
      {"Chinese chosen again", [&] { setLanguage("zh_CN"); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_TRUE(told(step.untranscribed));
    EXPECT_TRUE(form->startButton().isEnabled());
  }
  QStringList said;
  for (const QLabel* label : find<QWidget>("untranscribedLanguage")->findChildren<QLabel*>())
    said << test::shownText(*label);
  EXPECT_EQ(said, QStringList{QStringLiteral("该语言暂不支持本机转写，录音不会转成文字")});
  QTest::mouseClick(find<QPushButton>("openSettingsForLanguage"), Qt::LeftButton);
  EXPECT_EQ(settingsOpened, 1);

  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micOnly); }));
  QTest::mouseClick(&form->startButton(), Qt::LeftButton);
  ASSERT_TRUE(test::eventually([&] { return phase() == Kind::recording; }))
      << app.model->session().phase().message.toStdString();
  EXPECT_EQ(app.database().fetchMeeting(app.model->session().phase().meetingID)->providerConfigID, *local);
}

// The library section shows only for a project with vocabulary; without a language model
// the outline switch shows off, cannot be used, and the row points to the settings.
TEST_F(NewRecordingViewTest, showsTheLibraryForVocabularyAndTheOutlineOnlyWithAModel) {
  app.start(true);
  app.removeConfigurations(ProviderKind::llm);
  app.model->setNewRecordingProjectID(app.home.project.id);
  show();
  EXPECT_GT(form->vocabularyCount(), 0);
  EXPECT_TRUE(shown("librarySection"));
  EXPECT_EQ(find<QLabel>("librarySummary")->text(),
            QStringLiteral("转写服务不支持热词；将向大模型发送 %1 个热词 / 人名").arg(form->vocabularyCount()));

  app.model->setNewRecordingProjectID(QStringLiteral("project-uncategorized"));
  EXPECT_EQ(form->vocabularyCount(), 0);
  EXPECT_FALSE(shown("librarySection"));

  auto* outline = find<QCheckBox>("outlineSwitch");
  EXPECT_FALSE(outline->isChecked());
  EXPECT_FALSE(outline->isEnabled());
  EXPECT_TRUE(shown("noLLMConfig"));
  EXPECT_FALSE(form->outlineShownOn());
}

// The start: a service that cannot be resolved shows its message and stores nothing; a
// resolvable one remembers the project (and, with vocabulary, the library choice) and
// creates the recording meeting in that project. The form giving way to the recording
// leaves the capture running.
TEST_F(NewRecordingViewTest, startsARecordingInTheChosenProject) {
  app.start(true);
  app.removeConfigurations(ProviderKind::asr);
  const QString service = app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
  const QString doomed = app.addSpeechService(QStringLiteral("将被删除"), QStringLiteral("http://127.0.0.1:9/x"));
  app.model->setNewRecordingProjectID(app.home.project.id);
  show();
  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micOnly); }));
  ASSERT_EQ(form->configID(), doomed);

  // Deleted behind the form's back: the resolution fails.
  app.database().deleteProviderConfig(doomed, OpenAICompatibleASR::descriptor(),
                                      app.model->environment().engine->credentials(),
                                      QDateTime::currentDateTimeUtc());
  QTest::mouseClick(&form->startButton(), Qt::LeftButton);
  ASSERT_TRUE(form->message().has_value());
  EXPECT_TRUE(shown("startMessage"));
  EXPECT_EQ(find<QLabel>("startMessage")->text(), *form->message());
  EXPECT_EQ(phase(), Kind::monitoring);
  EXPECT_FALSE(QSettings().contains(QStringLiteral("Colloquay.lastProjectID")));

  app.model->refreshProviderConfigs();
  ASSERT_EQ(form->configID(), service);
  find<QCheckBox>("librarySwitch")->click();  // off
  QTest::keyClick(form.get(), Qt::Key_Return);
  ASSERT_TRUE(test::eventually([&] { return phase() == Kind::recording; }))
      << app.model->session().phase().message.toStdString() << form->message().value_or("").toStdString();
  EXPECT_EQ(form->message(), std::nullopt);
  const QString meetingID = app.model->session().phase().meetingID;
  const std::optional<MeetingRecord> meeting = app.database().fetchMeeting(meetingID);
  ASSERT_TRUE(meeting);
  EXPECT_EQ(meeting->projectID, app.home.project.id);
  EXPECT_EQ(meeting->status, MeetingStatus::recording);
  EXPECT_EQ(meeting->providerConfigID, service);
  EXPECT_FALSE(meeting->useLibrary);
  EXPECT_EQ(QSettings().value(QStringLiteral("Colloquay.lastProjectID")).toString(), app.home.project.id);
  EXPECT_EQ(QSettings().value(QStringLiteral("Colloquay.useLibrary")).toBool(), false);

  form.reset();
  ASSERT_TRUE(aLevelComesThrough(0.3f));
  EXPECT_EQ(phase(), Kind::recording);
}

// Without vocabulary in the chosen project the library switch is not shown: a start passes
// the library on and leaves the remembered choice as it was, even when the switch was turned
// off for another project before.
TEST_F(NewRecordingViewTest, aStartWithoutVocabularyKeepsTheRememberedLibraryChoice) {
  app.start(true);
  app.removeConfigurations(ProviderKind::asr);
  app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
  app.model->setNewRecordingProjectID(app.home.project.id);
  show();
  ASSERT_TRUE(test::eventually([&] { return monitoring(CaptureMode::micOnly); }));
  ASSERT_GT(form->vocabularyCount(), 0);
  find<QCheckBox>("librarySwitch")->click();  // off, for the project with vocabulary
  app.model->setNewRecordingProjectID(QStringLiteral("project-uncategorized"));
  ASSERT_EQ(form->vocabularyCount(), 0);

  QTest::mouseClick(&form->startButton(), Qt::LeftButton);
  ASSERT_TRUE(test::eventually([&] { return phase() == Kind::recording; }))
      << app.model->session().phase().message.toStdString();
  const std::optional<MeetingRecord> meeting =
      app.database().fetchMeeting(app.model->session().phase().meetingID);
  ASSERT_TRUE(meeting);
  EXPECT_TRUE(meeting->useLibrary);
  EXPECT_FALSE(QSettings().contains(QStringLiteral("Colloquay.useLibrary")));
}

} // namespace
} // namespace tov
