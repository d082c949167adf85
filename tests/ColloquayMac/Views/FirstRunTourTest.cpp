// A new user's first run through the main window, as one story: the onboarding on a fresh
// home (on-device speech set up by itself, a language model entered with its key), the
// first recording from the sound server's microphone transcribed by the on-device engine,
// and the notes the loopback server writes once it is stopped. With COLLOQUAY_SHOTS_DIR set
// each stage is saved as a numbered screenshot for people to look at.

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Meeting/MeetingDetailView.h"
#include "ColloquayMac/Model/DetailTab.h"
#include "ColloquayMac/Onboarding/OnboardingServiceSection.h"
#include "ColloquayMac/Onboarding/OnboardingServicesStep.h"
#include "ColloquayMac/Onboarding/OnboardingView.h"
#include "ColloquayMac/Recording/NewRecordingView.h"
#include "ColloquayMac/Recording/RecordingView.h"
#include "ColloquayMac/Recording/TrackMeters.h"
#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/LevelMeterView.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/TovEngine/MeetingChainSupport.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;
using Kind = RecordingPhase::Kind;

void shot(QWidget& widget, const char* name) {
  test::saveShot(widget, QStringLiteral("first-run-") + QString::fromLatin1(name));
}

// The catalog as the application builds it for an English user with the speech model
// installed, but its on-device chunks last six seconds rather than thirty, and its chat
// service offers one more ready-made service: the loopback server.
std::shared_ptr<ProviderRegistry> tourCatalog(const std::shared_ptr<LocalSpeechEngine>& engine,
                                              const QUrl& loopback) {
  const auto session = std::make_shared<HttpSession>();
  auto registry = std::make_shared<ProviderRegistry>(session, engine, QStringList{"en-US"});
  registry->registerASR(LocalSpeech::descriptor(QStringLiteral("en_US")),
                        [engine](const ResolvedProviderConfig& config) {
                          return std::make_shared<test::ShortChunkTranscriber>(
                              LocalSpeech::makeProvider(config, engine), std::chrono::seconds(6));
                        });
  ProviderDescriptor chat = OpenAIChatLLM::descriptor();
  chat.presets.prepend({QStringLiteral("loopback"), QStringLiteral("本机测试模型"),
                        {{"endpoint", loopback.toString()},
                         {"model", test::chainModelName()},
                         {"thinkingStyle", QStringLiteral("enable_thinking")},
                         {"maxTokensParam", QStringLiteral("max_tokens")}},
                        std::nullopt});
  registry->registerLLM(chat, [session](const ResolvedProviderConfig& config) {
    return OpenAIChatLLM::make(config, session);
  });
  return registry;
}

TEST(FirstRunTour, onboardingThenAFirstRecordingThenItsNotes) {
  REQUIRE_SERVICE(test::Service::pulseAudio);
  REQUIRE_SERVICE(test::Service::secretService);
  const std::shared_ptr<LocalSpeechEngine> speech = LocalSpeech::defaultEngine();
  ASSERT_NE(speech, nullptr) << "the English speech model (pocketsphinx-en-us) is not installed";
  test::SeededHome home(test::SeededHome::Contents::empty);
  test::storeConsent(false);
  TestHttpServer server;
  test::answerEveryRunner(server);
  const auto credentials =
      std::make_shared<KeychainCredentialStore>(test::providersKeyringService());
  auto engine = std::make_shared<EngineEnvironment>(
      AppDatabase::open(home.databasePath(), QStringLiteral("DEVICE-FIRST-RUN")), home.dataFolder(),
      tourCatalog(speech, server.url()), credentials, false);
  auto model = std::make_unique<AppModel>(AppEnvironment{.engine = engine});
  model->startBackgroundWork();
  auto window = std::make_unique<ContentView>(*model);
  window->resize(1100, 720);
  window->show();

  // The onboarding, over the window, with on-device speech already set up.
  ASSERT_TRUE(test::eventually([&] { return window->isShowingOnboarding(); }));
  auto* onboarding = window->window()->findChild<OnboardingView*>(QStringLiteral("onboarding"));
  ASSERT_NE(onboarding, nullptr);
  shot(*onboarding, "01-welcome");
  onboarding->primaryButton()->click();
  shot(*onboarding, "02-privacy");
  onboarding->primaryButton()->click();
  ASSERT_EQ(onboarding->state().step, OnboardingStep::services);
  OnboardingServicesStep* services = onboarding->servicesStep();
  ASSERT_NE(services->onDeviceSection(), nullptr);
  shot(*onboarding, "03-services");
  OnboardingServiceSection* notes = services->llmSection();
  ASSERT_NE(notes, nullptr);
  const int loopback = notes->picker()->findData(QStringLiteral("openai-chat-llm|loopback"));
  ASSERT_GE(loopback, 0);
  notes->picker()->setCurrentIndex(loopback);
  Q_EMIT notes->picker()->activated(loopback);
  notes->keyField()->setFocus();
  test::typeText(*notes->keyField(), QStringLiteral("sk-first-run"));
  shot(*onboarding, "04-services-with-key");
  onboarding->doneButton()->click();
  ASSERT_TRUE(test::eventually([&] { return !window->isShowingOnboarding(); }));
  ASSERT_TRUE(test::storedConsent().has_value());
  ASSERT_TRUE(model->backgroundWorkStarted());

  // The first recording.
  window->showNewRecording();
  NewRecordingView* form = nullptr;
  ASSERT_TRUE(test::eventually([&] { return (form = qobject_cast<NewRecordingView*>(window->page())); }));
  ASSERT_TRUE(test::eventually([&] { return form->meters().meters().front()->shownLevel().peak > 0.01f; }, 10s));
  shot(*window, "05-new-recording");
  form->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
  RecordingView* live = nullptr;
  ASSERT_TRUE(test::eventually([&] { return (live = qobject_cast<RecordingView*>(window->page())); }, 10s));
  const QString meetingID = model->session().phase().meetingID;
  ASSERT_TRUE(test::eventually([&] { return live->transcript().model().rowCount() >= 2; }, 60s));
  EXPECT_TRUE(live->transcript().model().row(0).entry.text.contains(QStringLiteral("forward")))
      << live->transcript().model().row(0).entry.text.toStdString();
  shot(*window, "06-live-recording");
  live->findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
  QMessageBox* confirmation = live->stopConfirmation();
  ASSERT_NE(confirmation, nullptr);
  shot(*confirmation, "07-stop-confirmation");
  confirmation->findChild<QPushButton*>(QStringLiteral("endRecordingButton"))->click();
  ASSERT_TRUE(test::eventually([&] { return model->session().phase().kind == Kind::idle; }, 10s));

  // The notes the loopback model writes once the last chunk is transcribed.
  const AppDatabase& database = *engine->database();
  ASSERT_TRUE(test::eventually([&] { return database.fetchCurrentNoteVersion(meetingID).has_value(); }, 60s));
  EXPECT_TRUE(database.fetchCurrentNoteVersion(meetingID)->body.contains(
      QStringLiteral("Alex Chen walked the team through the robot's movement drill")));
  // The stopped meeting stays selected, and its page opens on these notes.
  MeetingDetailView* page = nullptr;
  ASSERT_TRUE(test::eventually([&] { return (page = qobject_cast<MeetingDetailView*>(window->page())); }));
  EXPECT_EQ(page->meetingID(), meetingID);
  ASSERT_TRUE(test::eventually([&] { return page->shownTab() == DetailTab::notes; }));
  shot(*window, "08-meeting-notes");
  page->chooseTab(DetailTab::transcript);
  shot(*window, "09-meeting-transcript");

  window.reset();
  test::releaseModel(model, &engine);
  test::storeConsent(false);
}

} // namespace
} // namespace tov
