// A recording from start to stop through the main window's content, with nothing scripted:
// the test sound server's microphone plays recorded speech, the captures are the
// application's own, chunks go over real HTTP to the loopback server standing in for the
// speech service, and the transcript comes back through the real queue and store.

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/SettingsKeys.h"
#include "ColloquayMac/Model/SidebarItem.h"
#include "ColloquayMac/Recording/NewRecordingView.h"
#include "ColloquayMac/Recording/RecordingView.h"
#include "ColloquayMac/Recording/TrackMeters.h"
#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/LevelMeterView.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;
using Kind = RecordingPhase::Kind;

// The loopback server gives this one text for every upload, so transcript rows can be checked for
// content but not told apart by it.
const QString spokenText = QStringLiteral("go forward ten meters");

class RecordingEndToEnd : public testing::Test {
protected:
  // The order matters: settings and consent are stored first, then the provider, its saved
  // configuration and the server's reply are put in place, and only then are the engine, model and
  // window built on top of them.
  void SetUp() override {
    REQUIRE_SERVICE(test::Service::pulseAudio);
    REQUIRE_SERVICE(test::Service::secretService);
    QSettings defaults;
    // With the key removed, finding the project's id under it later shows that this recording
    // stored it, not an earlier run.
    defaults.remove(SettingsKeys::lastProjectID());
    test::storeConsent(true);

    ProviderDescriptor speech = OpenAICompatibleASR::descriptor();
    speech.id = QStringLiteral("loopback-asr");
    speech.displayName = QStringLiteral("本机测试转写");
    // The session is created once, with the lambda, so every transcriber this factory makes shares
    // it, and it lives as long as the registered factory does.
    m_registry->registerASR(speech, [session = std::make_shared<HttpSession>()](
                                        const ResolvedProviderConfig& config) {
      return std::make_shared<test::ShortChunkTranscriber>(OpenAICompatibleASR::make(config, session),
                                                           std::chrono::seconds(3));
    });
    // The endpoint is asked of the running server, so the configuration has to be written at run
    // time. The returned id is kept to check which service the form's picker has selected.
    m_configID = m_home.database()
                     ->saveProviderConfig(std::nullopt, speech, std::nullopt, QStringLiteral("本机测试转写"),
                                          {{QStringLiteral("endpoint"),
                                            m_server.url(QStringLiteral("/v1/audio/transcriptions")).toString()},
                                           {QStringLiteral("model"), QStringLiteral("whisper-1")},
                                           {QStringLiteral("apiKey"), QStringLiteral("sk-end-to-end")}},
                                          true, *m_credentials, QDateTime::currentDateTimeUtc())
                     .id;
    m_server.answer([](const TestHttpServer::Request&) { return true; },
                    TestHttpServer::Reply::transcription(spokenText));

    // The engine gets the fixture's own database, registry and credential store, so the test can
    // read what the engine writes without going through the window.
    m_engine = std::make_shared<EngineEnvironment>(m_home.database(), m_home.dataFolder(),
                                                   m_registry, m_credentials, false);
    m_model = std::make_unique<AppModel>(AppEnvironment{.engine = m_engine});
    m_model->startBackgroundWork();
    m_window = std::make_unique<ContentView>(*m_model);
    m_window->resize(1100, 720);
    m_window->show();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp ended early, and then there is no model yet. A test
    // that failed in mid-recording is stopped here before its window and model go away.
    if (m_model && m_model->session().phase().kind == Kind::recording)
      (void)test::runToEnd(m_model->session().stopRecording());
    // The window was built over a reference to the model, so it has to go first.
    m_window.reset();
    test::releaseModel(m_model, &m_engine);
    test::storeConsent(false);
  }

  // Searches the whole widget tree by object name and gives null when nothing matches. Widgets are
  // looked up when needed because the window changes its page during the test.
  template <typename T>
  [[nodiscard]] T* find(const char* name) const {
    return m_window->findChild<T*>(QString::fromLatin1(name));
  }

  // Members are destroyed in reverse order, so the home with its database, declared first,
  // outlives the engine, model and window that use it.
  test::SeededHome m_home;
  TestHttpServer m_server;
  std::shared_ptr<ProviderRegistry> m_registry = std::make_shared<ProviderRegistry>();
  // The same store takes the key in SetUp and is handed to the engine.
  std::shared_ptr<CredentialStore> m_credentials =
      std::make_shared<KeychainCredentialStore>(test::providersKeyringService());
  QString m_configID;
  std::shared_ptr<EngineEnvironment> m_engine;
  std::unique_ptr<AppModel> m_model;
  std::unique_ptr<ContentView> m_window;
};

// The form's meter moves on the microphone's speech; "开始录音" records a meeting in the
// chosen project and remembers the project; transcribed chunks show in the live view one
// after another; "结束录音" asks first, then leaves exactly this meeting selected while its
// last chunks are transcribed.
TEST_F(RecordingEndToEnd, recordsTranscribesAndStopsThroughTheWindow) {
  m_window->showNewRecording();
  NewRecordingView* form = nullptr;
  // The cast gives null while another page is showing, so this waits for the form and leaves it in
  // the outer variable for the steps below.
  ASSERT_TRUE(test::eventually([&] {
    form = qobject_cast<NewRecordingView*>(m_window->page());
    return form != nullptr;
  }));
  find<QPushButton>("modeMicOnly")->click();
  // Microphone-only mode leaves one meter. The size is tested first, so front() is not called on
  // an empty list while the meters change over.
  ASSERT_TRUE(test::eventually([&] {
    const QList<LevelMeterView*>& meters = form->meters().meters();
    return meters.size() == 1 && meters.front()->shownLevel().peak > 0.01f;
  }, 10s));

  test::saveShot(*m_window, QStringLiteral("end-to-end-new-recording"));
  auto* projects = find<QComboBox>("projectPicker");
  // findData gives -1 for an id that is not in the list, which the next check catches.
  const int project = projects->findData(m_home.project.id);
  ASSERT_GE(project, 0);
  projects->setCurrentIndex(project);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it by
  // hand.
  Q_EMIT projects->activated(project);
  auto* services = find<QComboBox>("configPicker");
  ASSERT_EQ(services->currentData().toString(), m_configID);
  find<QPushButton>("startButton")->click();

  RecordingView* live = nullptr;
  ASSERT_TRUE(test::eventually([&] {
    live = qobject_cast<RecordingView*>(m_window->page());
    return live != nullptr;
  }, 10s));
  // Taken while the session is recording, because the checks after the stop still need the id once
  // the phase is idle.
  const QString meetingID = m_model->session().phase().meetingID;
  const std::optional<MeetingRecord> meeting = m_home.database()->fetchMeeting(meetingID);
  ASSERT_TRUE(meeting.has_value());
  EXPECT_EQ(meeting->status, MeetingStatus::recording);
  EXPECT_EQ(meeting->projectID, m_home.project.id);
  EXPECT_EQ(QSettings().value(SettingsKeys::lastProjectID()).toString(), m_home.project.id);
  ASSERT_TRUE(test::eventually([&] { return live->meters().meters().front()->shownLevel().peak > 0.01f; }));

  // The first chunk's text, then a later one's below it, while still recording.
  ASSERT_TRUE(test::eventually([&] { return live->transcript().model().rowCount() >= 2; }, 20s));
  // The two rows therefore came from chunks sent during the recording, not from those left over at
  // the stop.
  EXPECT_EQ(m_model->session().phase().kind, Kind::recording);
  test::saveShot(*m_window, QStringLiteral("end-to-end-live-recording"));
  EXPECT_FALSE(live->transcript().isShowingPlaceholder());
  EXPECT_EQ(live->transcript().model().row(0).entry.text, spokenText);
  EXPECT_EQ(live->transcript().model().row(1).entry.text, spokenText);
  const QList<TestHttpServer::Request> uploads = m_server.requests();
  ASSERT_GE(uploads.size(), 2);
  for (const TestHttpServer::Part& part : uploads.front().parts())
    if (part.name == "file") {
      EXPECT_TRUE(part.data.startsWith("RIFF")) << "the chunk goes up as a WAV file";
    }
  // The key saved in SetUp has come back out through the configuration and into the request's
  // header.
  EXPECT_EQ(uploads.front().header("Authorization"), QByteArray("Bearer sk-end-to-end"));

  // Another meeting is selected first, so finding this one selected after the stop shows that
  // stopping moved the selection.
  m_model->setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  find<QPushButton>("stopButton")->click();
  // This relies on click() returning while the question is still open, so the box cannot be run
  // with a blocking exec().
  QMessageBox* confirmation = live->stopConfirmation();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->text(), QStringLiteral("结束这场录音？"));
  confirmation->findChild<QPushButton*>(QStringLiteral("endRecordingButton"))->click();
  ASSERT_TRUE(test::eventually([&] { return m_model->session().phase().kind == Kind::idle; }, 10s));
  EXPECT_EQ(m_model->sidebarSelections(), SidebarSelection{SidebarItem::meeting(meetingID)});
  // Transcription of the last chunks may or may not have finished by now, so this only rules out
  // the recording status.
  EXPECT_NE(m_home.database()->fetchMeeting(meetingID)->status, MeetingStatus::recording);
  // The chunks left at the stop are transcribed after it: the meeting completes.
  EXPECT_TRUE(test::eventually(
      [&] { return m_home.database()->fetchMeeting(meetingID)->status == MeetingStatus::completed; },
      20s));
  // Checked a second time because the completion, which arrives in the background, must not move
  // the selection either.
  EXPECT_EQ(m_model->sidebarSelections(), SidebarSelection{SidebarItem::meeting(meetingID)});
}

} // namespace
} // namespace tov
