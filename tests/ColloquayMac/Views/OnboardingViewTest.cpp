#include "ColloquayMac/Meeting/MeetingDetailView.h"
#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Onboarding/OnboardingHeader.h"
#include "ColloquayMac/Onboarding/OnboardingServiceDrafts.h"
#include "ColloquayMac/Onboarding/OnboardingServiceSection.h"
#include "ColloquayMac/Onboarding/OnboardingServicesStep.h"
#include "ColloquayMac/Onboarding/OnboardingView.h"
#include "ColloquayMac/Recording/NewRecordingView.h"
#include "ColloquayMac/Recording/RecordingView.h"
#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Shell/ColloquayApp.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/LabeledField.h"
#include "ColloquayMac/Shell/MainWindow.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovEngine/OnboardingGate.h"
#include "TovEngine/OnboardingServiceDraft.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tov {
namespace {

using namespace std::chrono_literals;

using test::storedConsent;

void clearOnboardingConsent() {
  test::storeConsent(false);
}

// The services step with the real catalog fits its sheet: only the step's form scrolls, and
// never sideways (every button of it shows whole), the footer's buttons show whole, and no
// row title wraps.
void expectOnboardingServicesFitTheSheet(OnboardingView& view) {
  QApplication::processEvents();
  for (QPushButton* button : {view.backButton(), view.laterButton(), view.doneButton()}) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(view.rect().contains(QRect(button->mapTo(&view, QPoint(0, 0)), button->size())));
  }
  OnboardingServicesStep* step = view.servicesStep();
  ASSERT_NE(step, nullptr);
  auto* area = step->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  for (QPushButton* button : area->widget()->findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(area->widget()))
      continue;
    const QRect at(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
    EXPECT_LT(at.right(), area->viewport()->width()) << button->text().toStdString();
  }
  for (LabeledField* row : step->findChildren<LabeledField*>()) {
    const QLabel& title = *row->titleLabel();
    EXPECT_GE(title.width(), title.fontMetrics().horizontalAdvance(title.text()))
        << title.text().toStdString();
  }
}

// The onboarding over a model on a fresh home: a new database, nothing stored, the
// keyring's Secret Service for keys.
class OnboardingTest : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(test::Service::secretService);
    clearOnboardingConsent();
    AppEnvironment::Options options;
    options.credentials = std::make_shared<KeychainCredentialStore>(
        test::providersKeyringService());
    m_model = std::make_unique<AppModel>(AppEnvironment::make(options));
  }
  void TearDown() override {
    m_view.reset();
    test::releaseModel(m_model);
    clearOnboardingConsent();
  }

  OnboardingView& open(bool skipsServices) {
    m_view = std::make_unique<OnboardingView>(*m_model, skipsServices, [this] { ++m_finishes; });
    m_view->open();
    return *m_view;
  }

  test::SeededHome m_home{test::SeededHome::Contents::empty};
  std::unique_ptr<AppModel> m_model;
  std::unique_ptr<OnboardingView> m_view;
  int m_finishes = 0;
};

// The short flow of a user who has content: welcome, then the privacy step, whose agree
// button stores consent version 1 with the current time and finishes once. Escape and
// closing the window do nothing on the way, and nothing is stored before the agree button.
TEST_F(OnboardingTest, agreeingOnTheLastStepStoresConsentAndFinishesOnce) {
  OnboardingView& view = open(true);
  EXPECT_FALSE(view.backButton()->isEnabled());
  EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("继续"));
  EXPECT_FALSE(view.laterButton()->isVisible());

  QTest::keyClick(&view, Qt::Key_Escape);
  view.close();
  QApplication::processEvents();
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(view.state().step, OnboardingStep::welcome);

  // Return acts as the welcome step's "继续".
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(view.state().step, OnboardingStep::privacy);
  EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("同意并开始使用"));
  EXPECT_TRUE(view.backButton()->isEnabled());
  // The policy link shows only when the build has the page's address to open.
  auto* policy = view.findChild<QPushButton*>(QStringLiteral("privacyPolicy"));
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(policy->isVisibleTo(&view), !aboutPrivacyPolicyURL().isEmpty());
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_TRUE(view.isVisible());
  EXPECT_FALSE(storedConsent().has_value());
  EXPECT_EQ(m_finishes, 0);

  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  view.primaryButton()->click();
  const std::optional<ConsentStore::Consent> consent = storedConsent();
  ASSERT_TRUE(consent.has_value());
  EXPECT_EQ(consent->version, 1);
  EXPECT_GE(consent->date, before);
  EXPECT_LE(consent->date, QDateTime::currentDateTime().addSecs(1));
  EXPECT_EQ(m_finishes, 1);
  QSettings defaults;
  EXPECT_TRUE(OnboardingGate::hasConsent(defaults));

  // Once finished, a second press neither finishes again nor rewrites the consent.
  view.primaryButton()->click();
  EXPECT_EQ(m_finishes, 1);
}

// The full flow: "同意并继续" leads to the services step, "上一步" back to the privacy step
// keeps what was typed, and "稍后设置" finishes with the consent and saves no draft.
TEST_F(OnboardingTest, laterOnTheServicesStepStoresConsentWithoutSavingTheDrafts) {
  OnboardingView& view = open(false);
  view.primaryButton()->click();
  EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("同意并继续"));
  view.primaryButton()->click();
  ASSERT_EQ(view.state().step, OnboardingStep::services);
  EXPECT_TRUE(view.state().consented);
  ASSERT_NE(view.servicesStep(), nullptr);
  EXPECT_FALSE(view.primaryButton()->isVisible());
  EXPECT_TRUE(view.laterButton()->isVisible());
  EXPECT_TRUE(view.doneButton()->isVisible());
  EXPECT_FALSE(storedConsent().has_value());

  // Return on the services step presses nothing.
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(view.state().step, OnboardingStep::services);
  EXPECT_EQ(m_finishes, 0);

  ASSERT_NE(view.drafts(), nullptr);
  view.drafts()->llm().setApiKey(QStringLiteral("sk-typed"));
  view.backButton()->click();
  EXPECT_EQ(view.state().step, OnboardingStep::privacy);
  EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("同意并继续"));
  view.primaryButton()->click();
  EXPECT_EQ(view.drafts()->llm().apiKey(), QStringLiteral("sk-typed"));

  view.laterButton()->click();
  EXPECT_EQ(m_finishes, 1);
  ASSERT_TRUE(storedConsent().has_value());
  EXPECT_EQ(storedConsent()->version, 1);
  EXPECT_EQ(view.drafts()->llm().savedID(), std::nullopt);
  m_model->refreshProviderConfigs();
  EXPECT_FALSE(m_model->hasUserContent());
}

// "完成" with both keys blank finishes at once and stores nothing but the consent.
TEST_F(OnboardingTest, doneWithBlankKeysFinishesAtOnce) {
  OnboardingView& view = open(false);
  view.primaryButton()->click();
  view.primaryButton()->click();
  ASSERT_EQ(view.state().step, OnboardingStep::services);
  view.drafts()->llm().setApiKey(QStringLiteral("  \n "));
  view.doneButton()->click();
  EXPECT_EQ(m_finishes, 1);
  EXPECT_TRUE(storedConsent().has_value());
  m_model->refreshProviderConfigs();
  EXPECT_FALSE(m_model->hasUserContent());
}

// At the sheet's fixed size the services step shows whole, with the services chosen at
// first and with a service whose setup guide adds a row to its section; the footer's
// buttons stand apart.
TEST_F(OnboardingTest, theServicesStepFitsTheSheetWithAndWithoutASetupGuide) {
  OnboardingView& view = open(false);
  view.primaryButton()->click();
  view.primaryButton()->click();
  ASSERT_EQ(view.state().step, OnboardingStep::services);
  auto* area = view.servicesStep()->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  const auto overflow = [&] {
    QApplication::processEvents();
    return area->verticalScrollBar()->maximum();
  };
  EXPECT_TRUE(test::eventually([&] { return overflow() == 0; })) << "the services chosen at first, " << overflow() << " px over";
  const int gap = view.doneButton()->x() - (view.laterButton()->x() + view.laterButton()->width());
  EXPECT_GE(gap, 6) << "稍后设置|完成";

  bool guided = false;
  for (OnboardingServiceDraft* draft : {&view.drafts()->cloudASR(), &view.drafts()->llm()})
    for (const OnboardingServiceDraft::Option& option : draft->options()) {
      draft->setSelection(option);
      if (draft->setupGuide()) {
        guided = true;
        break;
      }
    }
  ASSERT_TRUE(guided);
  EXPECT_TRUE(test::eventually([&] { return overflow() == 0; })) << "a service with a setup guide, " << overflow() << " px over";
  test::saveShot(view, QStringLiteral("onboarding-services-setup-guide"));
}

// The notes section's footer with and without the on-device engine taking the chosen language.
const QString withoutKeyTranscribedFree = QStringLiteral(
    "可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。不填也能免费录音和转写。");
const QString withoutKeyNothingIsTranscribed =
    QStringLiteral("可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。");

// The application started on a home without consent: the onboarding it shows, none when it
// shows none in time.
OnboardingView* openedOnboarding(ColloquayApp& app) {
  app.openMainWindow();
  EXPECT_TRUE(test::eventually([&] { return app.contentView() && app.contentView()->isShowingOnboarding(); }));
  return app.mainWindow().findChild<OnboardingView*>(QStringLiteral("onboarding"));
}

// A fresh home under the real application: the onboarding shows over the main window, the
// microphone stays closed and no background work runs; finishing it with a key saves that
// service, closes the sheet, stores the consent, starts the queue (whose status stream then
// emits) and lets the new-recording form monitor.
TEST(OnboardingStartup, finishingTheOnboardingUnblocksTheBackgroundWork) {
  REQUIRE_SERVICE(test::Service::secretService);
  REQUIRE_SERVICE(test::Service::pulseAudio);
  test::SeededHome home(test::SeededHome::Contents::empty);
  clearOnboardingConsent();
  ColloquayApp app;
  OnboardingView* onboarding = openedOnboarding(app);
  ASSERT_NE(onboarding, nullptr);
  EXPECT_FALSE(app.model()->backgroundWorkStarted());
  EXPECT_EQ(app.contentView()->page()->property("monitoringAllowed"), QVariant(false));
  // Waits behind the model's own reader, so it gets the second status the queue publishes.
  const auto status = test::startTask(app.model()->environment().engine->queue().statusUpdates()->next());

  test::saveShot(*onboarding, QStringLiteral("onboarding-welcome"));
  onboarding->primaryButton()->click();
  test::saveShot(*onboarding, QStringLiteral("onboarding-privacy"));
  onboarding->primaryButton()->click();
  ASSERT_EQ(onboarding->state().step, OnboardingStep::services);
  test::saveShot(*onboarding, QStringLiteral("onboarding-services"));
  expectOnboardingServicesFitTheSheet(*onboarding);
  OnboardingServiceSection* llm = onboarding->servicesStep()->llmSection();
  ASSERT_NE(llm, nullptr);
  llm->keyField()->setFocus();
  test::typeText(*llm->keyField(), QStringLiteral("sk-first-run"));
  QApplication::processEvents();
  EXPECT_FALSE(status->ended);
  onboarding->doneButton()->click();

  ASSERT_TRUE(test::eventually([&] { return !app.contentView()->isShowingOnboarding(); }));
  ASSERT_TRUE(storedConsent().has_value());
  EXPECT_EQ(storedConsent()->version, 1);
  EXPECT_TRUE(app.model()->backgroundWorkStarted());
  EXPECT_EQ(app.contentView()->page()->property("monitoringAllowed"), QVariant(true));
  const QList<ProviderConfigRecord> models =
      app.model()->environment().engine->database()->fetchProviderConfigsOfKind(ProviderKind::llm);
  ASSERT_EQ(models.size(), 1);
  EXPECT_EQ(KeychainCredentialStore(test::providersKeyringService())
                .read(models.front().id, QStringLiteral("apiKey")),
            QStringLiteral("sk-first-run"));
  EXPECT_TRUE(test::eventually([&] { return status->ended; }));
  clearOnboardingConsent();
}

// The first start on a Chinese desktop (ctest runs this under zh_CN.UTF-8), nothing stored,
// with the real start and the real engine, whose only model is English: the on-device service
// is there and set up in the user's language; the guide says which language this machine
// recognises, names no package that is installed, and lets the user choose English; "稍后设置"
// leaves a form that records, and the recording is transcribed in English. (The start used to
// give no engine for Chinese: the guide asked for the installed package, and nothing could be
// recorded without a key.)
TEST(ChineseDesktopStart, theGuideTellsWhatThisMachineRecognisesAndEnglishIsTranscribed) {
  REQUIRE_SERVICE(test::Service::secretService);
  REQUIRE_SERVICE(test::Service::pulseAudio);
  if (LocalSpeech::defaultLocaleID(LocalSpeech::preferredLanguages()) != QStringLiteral("zh_CN"))
    GTEST_SKIP() << "a Chinese desktop's start: ctest runs it under zh_CN.UTF-8";
  ASSERT_NE(LocalSpeech::defaultEngine(), nullptr)
      << "the English speech model (" << SystemSpeechEngine::modelPackage().toStdString()
      << ") is not installed";
  test::SeededHome home(test::SeededHome::Contents::empty);
  clearOnboardingConsent();
  ColloquayApp app;
  OnboardingView* onboarding = openedOnboarding(app);
  ASSERT_NE(onboarding, nullptr);
  QStringList features;
  for (const QLabel* subtitle : onboarding->findChildren<QLabel*>(QStringLiteral("featureSubtitle")))
    features << test::shownText(*subtitle);
  EXPECT_TRUE(features.contains(QStringLiteral("免费，在本机把录音转成文字"))) << features.join(u'|').toStdString();
  onboarding->primaryButton()->click();
  onboarding->primaryButton()->click();
  ASSERT_EQ(onboarding->state().step, OnboardingStep::services);

  OnboardingServicesStep* step = onboarding->servicesStep();
  ASSERT_NE(step->onDeviceSection(), nullptr) << "no on-device service on a Chinese desktop";
  EXPECT_EQ(step->transcriptionSection(), nullptr);
  for (const QLabel* label : onboarding->findChildren<QLabel*>())
    EXPECT_FALSE(label->text().contains(SystemSpeechEngine::modelPackage())) << label->text().toStdString();
  ASSERT_NE(step->llmSection(), nullptr);
  QComboBox* language = step->languagePicker();
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->currentData().toString(), QStringLiteral("zh_CN"));
  EXPECT_EQ(language->currentText(), QStringLiteral("普通话"));
  ASSERT_TRUE(test::eventually([&] { return step->localStatusAnswered(); }));
  EXPECT_TRUE(step->localStatusLabel()->isVisible());
  EXPECT_EQ(test::shownText(*step->localStatusLabel()), QStringLiteral("这台电脑的本机转写只识别 English"));
  EXPECT_FALSE(step->readyLabel()->isVisible());
  EXPECT_EQ(test::shownText(*step->header()->subtitleLabel()),
            QStringLiteral("填入你自己的 API Key 后，录音会自动转成文字"));
  EXPECT_EQ(test::shownText(*step->llmSection()->footerLabel()), withoutKeyNothingIsTranscribed);
  test::saveShot(*onboarding, QStringLiteral("onboarding-services-chinese-desktop"));

  const int english = language->findData(QStringLiteral("en_US"));
  ASSERT_GE(english, 0);
  language->setCurrentIndex(english);
  Q_EMIT language->activated(english);
  ASSERT_TRUE(test::eventually([&] { return step->readyLabel()->isVisible(); }));
  EXPECT_FALSE(step->localStatusLabel()->isVisible());
  EXPECT_EQ(test::shownText(*step->header()->subtitleLabel()),
            QStringLiteral("录音和转写已经能用了，下面可按需调整"));
  EXPECT_EQ(test::shownText(*step->llmSection()->footerLabel()), withoutKeyTranscribedFree);
  const std::optional<QString> localID =
      LocalTranscriptionUI::localConfigID(app.model()->transcriptionConfigs());
  ASSERT_TRUE(localID);
  EXPECT_EQ(LocalTranscriptionUI::language(*localID, *app.model()->environment().engine),
            QStringLiteral("en_US"));
  onboarding->laterButton()->click();
  ASSERT_TRUE(test::eventually([&] { return !app.contentView()->isShowingOnboarding(); }));

  // The form records, and the recording is transcribed by the engine in English.
  NewRecordingView* form = nullptr;
  ASSERT_TRUE(test::eventually([&] { return (form = qobject_cast<NewRecordingView*>(app.contentView()->page())); }));
  ASSERT_TRUE(test::eventually([&] { return form->untranscribed().has_value(); }));
  EXPECT_EQ(form->untranscribed(), false);
  EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("untranscribedLanguage"))->isVisibleTo(form));
  auto* start = form->findChild<QPushButton*>(QStringLiteral("startButton"));
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(test::eventually([&] { return start->isEnabled(); }, 10s));
  start->click();
  RecordingView* live = nullptr;
  ASSERT_TRUE(test::eventually([&] { return (live = qobject_cast<RecordingView*>(app.contentView()->page())); }, 10s));
  const QString meetingID = app.model()->session().phase().meetingID;
  ASSERT_TRUE(test::eventually([&] { return live->untranscribed().has_value(); }));
  EXPECT_EQ(live->untranscribed(), false);
  EXPECT_EQ(test::shownText(*live->transcript().placeholderTitle()),
            QStringLiteral("正在录音，第一段文字约 30 秒后出现"));
  // A few rounds of the microphone's recorded "go forward ten meters".
  QTest::qWait(8000);
  live->findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
  QMessageBox* confirmation = live->stopConfirmation();
  ASSERT_NE(confirmation, nullptr);
  confirmation->findChild<QPushButton*>(QStringLiteral("endRecordingButton"))->click();
  const AppDatabase& database = *app.model()->environment().engine->database();
  const auto transcript = [&] {
    QString text;
    if (const std::optional<MeetingSnapshot> snapshot = database.fetchMeetingSnapshot(meetingID))
      for (const SegmentRecord& segment : snapshot->segments)
        text += segment.text;
    return text;
  };
  EXPECT_TRUE(test::eventually([&] { return transcript().contains(QStringLiteral("forward")); }, 60s))
      << transcript().toStdString();
  clearOnboardingConsent();
}

// The first start on a Chinese desktop left with "稍后设置" on the language the guide set up,
// 普通话, which this machine's engine has no model for: the guide does not promise free
// transcription, the form says before the start that the recording will not be transcribed
// (and still records it), the recording view says so in place of the first text's promise,
// and the finished meeting says so on its page, not only beside each failed chunk. (The form
// and the recording view used to promise text, and the meeting ended "已完成" without any.)
TEST(ChineseDesktopStart, leftOnChineseTheUserIsToldBeforeTheStartAndOnTheMeeting) {
  REQUIRE_SERVICE(test::Service::secretService);
  REQUIRE_SERVICE(test::Service::pulseAudio);
  if (LocalSpeech::defaultLocaleID(LocalSpeech::preferredLanguages()) != QStringLiteral("zh_CN"))
    GTEST_SKIP() << "a Chinese desktop's start: ctest runs it under zh_CN.UTF-8";
  ASSERT_NE(LocalSpeech::defaultEngine(), nullptr)
      << "the English speech model (" << SystemSpeechEngine::modelPackage().toStdString()
      << ") is not installed";
  test::SeededHome home(test::SeededHome::Contents::empty);
  clearOnboardingConsent();
  ColloquayApp app;
  OnboardingView* onboarding = openedOnboarding(app);
  ASSERT_NE(onboarding, nullptr);
  onboarding->primaryButton()->click();
  onboarding->primaryButton()->click();
  ASSERT_EQ(onboarding->state().step, OnboardingStep::services);
  OnboardingServicesStep* step = onboarding->servicesStep();
  ASSERT_NE(step->onDeviceSection(), nullptr);
  ASSERT_TRUE(test::eventually([&] { return step->localStatusAnswered(); }));
  EXPECT_EQ(test::shownText(*step->header()->subtitleLabel()),
            QStringLiteral("填入你自己的 API Key 后，录音会自动转成文字"));
  ASSERT_NE(step->llmSection(), nullptr);
  EXPECT_EQ(test::shownText(*step->llmSection()->footerLabel()), withoutKeyNothingIsTranscribed);
  onboarding->laterButton()->click();
  ASSERT_TRUE(test::eventually([&] { return !app.contentView()->isShowingOnboarding(); }));
  const std::optional<QString> localID =
      LocalTranscriptionUI::localConfigID(app.model()->transcriptionConfigs());
  ASSERT_TRUE(localID);
  EXPECT_EQ(LocalTranscriptionUI::language(*localID, *app.model()->environment().engine),
            QStringLiteral("zh_CN"));

  // Before the start.
  NewRecordingView* form = nullptr;
  ASSERT_TRUE(test::eventually([&] { return (form = qobject_cast<NewRecordingView*>(app.contentView()->page())); }));
  EXPECT_EQ(form->configID(), localID);
  ASSERT_TRUE(test::eventually([&] { return form->untranscribed().has_value(); }));
  EXPECT_EQ(form->untranscribed(), true);
  auto* notice = form->findChild<QWidget*>(QStringLiteral("untranscribedLanguage"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisibleTo(form));
  QStringList said;
  for (const QLabel* label : notice->findChildren<QLabel*>())
    said << test::shownText(*label);
  EXPECT_TRUE(said.contains(QStringLiteral("该语言暂不支持本机转写，录音不会转成文字"))) << said.join(u'|').toStdString();
  test::saveShot(*form, QStringLiteral("new-recording-untranscribed-language"));
  auto* start = form->findChild<QPushButton*>(QStringLiteral("startButton"));
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(test::eventually([&] { return start->isEnabled(); }, 10s));
  start->click();

  // While recording.
  RecordingView* live = nullptr;
  ASSERT_TRUE(test::eventually([&] { return (live = qobject_cast<RecordingView*>(app.contentView()->page())); }, 10s));
  const QString meetingID = app.model()->session().phase().meetingID;
  ASSERT_TRUE(test::eventually([&] { return live->untranscribed().has_value(); }));
  EXPECT_EQ(live->untranscribed(), true);
  EXPECT_TRUE(live->transcript().isShowingPlaceholder());
  EXPECT_EQ(test::shownText(*live->transcript().placeholderTitle()),
            QStringLiteral("正在录音；该语言暂不支持本机转写，录音不会转成文字"));
  // Some of the microphone's recorded speech, so that the stop leaves a chunk to transcribe.
  ASSERT_TRUE(test::eventually([&] { return live->elapsedText() >= QStringLiteral("00:00:02"); }, 20s));
  live->findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
  QMessageBox* confirmation = live->stopConfirmation();
  ASSERT_NE(confirmation, nullptr);
  confirmation->findChild<QPushButton*>(QStringLiteral("endRecordingButton"))->click();

  // On the meeting, once the engine has refused its chunks.
  const AppDatabase& database = *app.model()->environment().engine->database();
  const auto finished = [&] {
    const std::optional<MeetingSnapshot> snapshot = database.fetchMeetingSnapshot(meetingID);
    if (!snapshot || snapshot->meeting.status != MeetingStatus::completed)
      return false;
    const auto failed = [](const AudioChunkRecord& chunk) { return chunk.status == ChunkStatus::failed; };
    const auto waiting = [](const AudioChunkRecord& chunk) {
      return chunk.status == ChunkStatus::pending || chunk.status == ChunkStatus::transcribing;
    };
    return std::any_of(snapshot->chunks.cbegin(), snapshot->chunks.cend(), failed) &&
           std::none_of(snapshot->chunks.cbegin(), snapshot->chunks.cend(), waiting);
  };
  ASSERT_TRUE(test::eventually(finished, 60s));
  MeetingDetailView* page = nullptr;
  ASSERT_TRUE(test::eventually([&] {
    page = qobject_cast<MeetingDetailView*>(app.contentView()->page());
    return page && page->meetingID() == meetingID && page->snapshot() &&
           page->snapshot()->meeting.status == MeetingStatus::completed && page->untranscribed().has_value();
  }, 20s));
  EXPECT_EQ(page->untranscribed(), true);
  auto* meetingNotice = page->findChild<QWidget*>(QStringLiteral("untranscribedNotice"));
  ASSERT_NE(meetingNotice, nullptr);
  EXPECT_TRUE(meetingNotice->isVisibleTo(page));
  auto* meetingText = page->findChild<QLabel*>(QStringLiteral("untranscribedText"));
  ASSERT_NE(meetingText, nullptr);
  EXPECT_EQ(test::shownText(*meetingText), QStringLiteral("该语言暂不支持本机转写，这场录音没有转成文字"));
  test::saveShot(*page, QStringLiteral("meeting-untranscribed-language"));
  clearOnboardingConsent();
}

} // namespace
} // namespace tov
