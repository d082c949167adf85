// The pages that say a meeting's speech service leaves it untranscribed, when the answers to
// their questions come out of order: the on-device engine, held by the test, answers a later
// question before an earlier one.

#include "ColloquayMac/Meeting/MeetingDetailView.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Recording/RecordingView.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tov {
namespace {

// The machine's on-device engine, whose answers on its models to questions on the main
// thread (the pages') wait, while the test holds them, until the test lets each go.
class HeldSpeechEngine final : public LocalSpeechEngine {
public:
  struct Question {
    QString localeID;
    QTimer letGo;  // started: the answer goes
  };

  explicit HeldSpeechEngine(std::shared_ptr<LocalSpeechEngine> engine) : m_engine(std::move(engine)) {}

  QCoro::Task<LocalSpeechModelStatus> modelStatus(QString localeID) override {
    const bool held = holding && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (held) {
      auto question = std::make_shared<Question>();
      question->localeID = localeID;
      question->letGo.setSingleShot(true);
      questions.append(question);
      co_await qCoro(&question->letGo, &QTimer::timeout);
    }
    const LocalSpeechModelStatus status = co_await m_engine->modelStatus(localeID);
    if (held)
      ++answered;
    co_return status;
  }
  QCoro::Task<void> prepareModel(QString localeID) override { return m_engine->prepareModel(std::move(localeID)); }
  QCoro::Task<QList<TimedText>> transcribe(QString filePath, QString localeID, CancelToken cancel) override {
    return m_engine->transcribe(std::move(filePath), std::move(localeID), std::move(cancel));
  }

  std::atomic<bool> holding = false;
  // Main thread.
  QList<std::shared_ptr<Question>> questions;  // held, in the order asked
  int answered = 0;                            // of them

private:
  std::shared_ptr<LocalSpeechEngine> m_engine;
};

// A page asks anew when the meeting's on-device language changes; the answer to its earlier
// question, coming last, is stale and changes nothing: the page keeps the newest answer.
TEST(UntranscribedAnswer, aStaleAnswerIsDroppedByEveryPageThatAsks) {
  REQUIRE_SERVICE(test::Service::secretService);
  const std::shared_ptr<LocalSpeechEngine> machine = LocalSpeech::defaultEngine();
  if (!machine)
    GTEST_SKIP() << "the English speech model (pocketsphinx-en-us) is not installed";
  struct Case {
    const char* page;
    std::function<std::unique_ptr<QWidget>(AppModel&, const QString& meetingID)> open;
    std::function<std::optional<bool>(const QWidget&)> untranscribed;
  };
  const Case cases[] = {
      {"the meeting's page",
       [](AppModel& model, const QString& meetingID) {
         return std::make_unique<MeetingDetailView>(model, meetingID, [] {});
       },
       [](const QWidget& page) { return static_cast<const MeetingDetailView&>(page).untranscribed(); }},
      {"the live recording view",
       [](AppModel& model, const QString& meetingID) {
         return std::make_unique<RecordingView>(model, meetingID, CaptureMode::micOnly,
                                                QDateTime::currentDateTimeUtc(), [] {});
       },
       [](const QWidget& page) { return static_cast<const RecordingView&>(page).untranscribed(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    test::SeededHome home;
    const auto speech = std::make_shared<HeldSpeechEngine>(machine);
    auto engine = std::make_shared<EngineEnvironment>(
        home.database(), home.dataFolder(),
        std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), speech, QStringList{"en-US"}),
        std::make_shared<KeychainCredentialStore>(test::providersKeyringService()), false);
    auto model = std::make_unique<AppModel>(AppEnvironment{.engine = engine});
    model->startBackgroundWork();
    ASSERT_TRUE(test::eventually([&] { return LocalTranscriptionUI::localConfigID(model->transcriptionConfigs()).has_value(); }))
        << "on-device transcription is set up at start where its model is installed";
    const QString local = *LocalTranscriptionUI::localConfigID(model->transcriptionConfigs());
    const QString meetingID = home.weekly.id;
    home.database()->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET providerConfigID = ? WHERE id = ?"), local, meetingID);
    });
    ASSERT_TRUE(LocalTranscriptionUI::setLanguage(QStringLiteral("zh_CN"), local, *engine));

    speech->holding = true;
    std::unique_ptr<QWidget> page = c.open(*model, meetingID);
    page->resize(900, 640);
    page->show();
    ASSERT_TRUE(test::eventually([&] { return !speech->questions.isEmpty(); })) << "the page asks";
    // English, whose model the machine has, chosen in the settings while the first answer waits.
    ASSERT_TRUE(LocalTranscriptionUI::setLanguage(QStringLiteral("en_US"), local, *engine));
    model->refreshProviderConfigs();
    ASSERT_TRUE(test::eventually([&] { return speech->questions.size() >= 2; })) << "the page asks again";
    ASSERT_EQ(speech->questions.last()->localeID, QStringLiteral("en_US"));

    speech->questions.last()->letGo.start(0);
    ASSERT_TRUE(test::eventually([&] { return c.untranscribed(*page) == false; }));
    const int held = int(speech->questions.size());
    for (int question = 0; question + 1 < held; ++question)
      speech->questions[question]->letGo.start(0);
    ASSERT_TRUE(test::eventually([&] { return speech->answered == held; }));
    EXPECT_EQ(speech->questions.first()->localeID, QStringLiteral("zh_CN"));
    EXPECT_EQ(c.untranscribed(*page), false) << "the earlier answer, for Chinese, came last and was taken";

    page.reset();
    test::releaseModel(model, &engine);
  }
}

} // namespace
} // namespace tov
