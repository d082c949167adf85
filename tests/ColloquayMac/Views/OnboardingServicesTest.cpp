// The onboarding's services step over a home with no service stored: a catalog whose services live on the
// loopback server, keys in the real Secret Service, configurations in the real database.

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Onboarding/OnboardingCloudTranscriptionSheet.h"
#include "ColloquayMac/Onboarding/OnboardingHeader.h"
#include "ColloquayMac/Onboarding/OnboardingServiceDrafts.h"
#include "ColloquayMac/Onboarding/OnboardingServiceSection.h"
#include "ColloquayMac/Onboarding/OnboardingServicesStep.h"
#include "ColloquayMac/Onboarding/OnboardingView.h"
#include "ColloquayMac/Shell/LabeledField.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/OnboardingServiceDraft.h"
#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/Support/CancelToken.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "TovEngine/ResolvedModel.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;
using Reply = TestHttpServer::Reply;

using test::storedConsent;

void clearConsent() {
  test::storeConsent(false);
}

// Picks the option `identity` in a section's picker, as the user does.
void choose(OnboardingServiceSection& section, const QString& identity) {
  QComboBox* picker = section.picker();
  ASSERT_NE(picker, nullptr);
  const int index = picker->findData(identity);
  ASSERT_GE(index, 0) << identity.toStdString();
  picker->setCurrentIndex(index);
  Q_EMIT picker->activated(index);
}

// Types a key into a section's key field.
void typeKey(OnboardingServiceSection& section, const QString& key) {
  section.keyField()->setFocus();
  section.keyField()->selectAll();
  test::typeText(*section.keyField(), key);
}

class OnboardingServicesTest : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(test::Service::secretService);
    clearConsent();
    const auto session = std::make_shared<HttpSession>();
    const QString endpoint = m_server.url().toString();
    ProviderDescriptor chat = OpenAIChatLLM::descriptor();
    chat.id = QStringLiteral("loopback-llm");
    chat.displayName = QStringLiteral("本机测试模型");
    chat.presets = {{QStringLiteral("fast"), QStringLiteral("快速"),
                     {{"endpoint", endpoint}, {"model", QStringLiteral("m-fast")}}, std::nullopt},
                    // Without a model the save fails: a required field is empty.
                    {QStringLiteral("unfinished"), QStringLiteral("未填完"),
                     {{"endpoint", endpoint}, {"model", QString()}}, std::nullopt}};
    m_registry->registerLLM(chat, [session](const ResolvedProviderConfig& config) {
      return OpenAIChatLLM::make(config, session);
    });
    ProviderDescriptor speech = OpenAICompatibleASR::descriptor();
    speech.id = QStringLiteral("loopback-asr");
    speech.displayName = QStringLiteral("本机测试转写");
    speech.presets = {{QStringLiteral("whisper"), QStringLiteral("转写一号"),
                       {{"endpoint", endpoint}, {"model", QStringLiteral("whisper-1")}},
                       std::nullopt},
                      {QStringLiteral("unfinished"), QStringLiteral("未填完"),
                       {{"endpoint", endpoint}, {"model", QString()}}, std::nullopt}};
    m_registry->registerASR(speech, [session](const ResolvedProviderConfig& config) {
      return OpenAICompatibleASR::make(config, session);
    });
  }
  void TearDown() override {
    m_view.reset();
    m_step.reset();
    m_drafts.reset();
    test::releaseModel(m_model, &m_engine);
    clearConsent();
  }

  // Offers on-device speech in the catalog, over the real engine, and stores its
  // configuration, with `language` when given; returns its id.
  QString storeOnDevice(const std::optional<QString>& language) {
    m_registry->registerLocalSpeech(std::make_shared<SystemSpeechEngine>(), {QStringLiteral("en-US")});
    QMap<QString, QString> values;
    if (language)
      values.insert(QString::fromUtf16(LocalSpeech::languageKey), *language);
    return database()
        .saveProviderConfig(std::nullopt, *m_registry->descriptor(QString::fromUtf16(LocalSpeech::descriptorID)),
                            std::nullopt, QStringLiteral("本机转写"), values, true, *m_credentials,
                            QDateTime::currentDateTimeUtc())
        .id;
  }

  AppModel& model() {
    if (!m_model) {
      m_engine = std::make_shared<EngineEnvironment>(m_home.database(), m_home.dataFolder(),
                                                     m_registry, m_credentials, false);
      m_model = std::make_unique<AppModel>(AppEnvironment{.engine = m_engine});
      m_model->refreshProviderConfigs();
    }
    return *m_model;
  }

  OnboardingServicesStep& showStep(const QStringList& preferredLanguages = {QStringLiteral("en-US")}) {
    m_drafts = std::make_unique<OnboardingServiceDrafts>(model());
    m_step = std::make_unique<OnboardingServicesStep>(model(), *m_drafts, preferredLanguages);
    m_step->show();
    return *m_step;
  }

  // The flow on its services step.
  OnboardingView& flowOnServices() {
    m_view = std::make_unique<OnboardingView>(model(), false, [this] { ++m_finishes; });
    m_view->open();
    m_view->primaryButton()->click();
    m_view->primaryButton()->click();
    EXPECT_EQ(m_view->state().step, OnboardingStep::services);
    return *m_view;
  }

  [[nodiscard]] AppDatabase& database() { return *m_home.database(); }
  [[nodiscard]] QList<ProviderConfigRecord> stored(ProviderKind kind) {
    return database().fetchProviderConfigsOfKind(kind);
  }
  [[nodiscard]] static std::optional<QString> storedKey(const QString& configID) {
    return KeychainCredentialStore(test::providersKeyringService()).read(configID, QStringLiteral("apiKey"));
  }
  [[nodiscard]] std::optional<QString> storedLanguage(const QString& configID) {
    return LocalTranscriptionUI::language(configID, *m_engine);
  }

  // Its meetings do not matter here: the flow is told to show the services step.
  test::SeededHome m_home;
  TestHttpServer m_server;
  std::shared_ptr<ProviderRegistry> m_registry = std::make_shared<ProviderRegistry>();
  std::shared_ptr<CredentialStore> m_credentials = std::make_shared<KeychainCredentialStore>(test::providersKeyringService());
  std::shared_ptr<EngineEnvironment> m_engine;
  std::unique_ptr<AppModel> m_model;
  std::unique_ptr<OnboardingServiceDrafts> m_drafts;
  std::unique_ptr<OnboardingServicesStep> m_step;
  std::unique_ptr<OnboardingView> m_view;
  int m_finishes = 0;
};

// The first column, in `window`'s coordinates, where `widget` draws anything other than the
// background at its top left corner (text, for a label); -1 when it draws nothing.
int leftmostInk(QWidget& window, const QWidget& widget) {
  const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
  const QImage drawn = window.grab(area).toImage();
  const QColor background = drawn.pixelColor(0, 0);
  for (int x = 0; x < drawn.width(); ++x)
    for (int y = 0; y < drawn.height(); ++y)
      if (drawn.pixelColor(x, y).rgb() != background.rgb())
        return area.left() + x;
  return -1;
}

// Whether `widget` draws a pixel of exactly `colour` (glyph strokes fully cover some).
bool drawsColour(QWidget& widget, const QColor& colour) {
  const QImage drawn = widget.grab().toImage();
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if (drawn.pixelColor(x, y).rgb() == colour.rgb())
        return true;
  return false;
}

// The title columns of the rows of every section on the step: their left and right edges.
QSet<std::pair<int, int>> titleColumns(QWidget& step) {
  QApplication::processEvents();
  QSet<std::pair<int, int>> columns;
  for (const LabeledField* row : step.findChildren<LabeledField*>()) {
    const QLabel* title = row->titleLabel();
    const int left = title->mapTo(&step, QPoint(0, 0)).x();
    columns.insert({left, left + title->width()});
  }
  return columns;
}

// Without an on-device configuration the cloud speech section is there, with the footer
// only while the catalog offers no on-device speech; with one, the on-device section stands
// in for it. Either way both sections' fields start at one title column.
TEST_F(OnboardingServicesTest, TheTranscriptionSectionFollowsTheOnDeviceConfiguration) {
  OnboardingServicesStep& cloudOnly = showStep();
  EXPECT_EQ(test::shownText(*cloudOnly.header()->subtitleLabel()),
            QStringLiteral("填入你自己的 API Key 后，录音会自动转成文字"));
  ASSERT_NE(cloudOnly.transcriptionSection(), nullptr);
  EXPECT_EQ(cloudOnly.transcriptionSection()->title(), QStringLiteral("转写服务"));
  ASSERT_NE(cloudOnly.transcriptionSection()->footerLabel(), nullptr);
  EXPECT_EQ(test::shownText(*cloudOnly.transcriptionSection()->footerLabel()),
            QStringLiteral("安装 pocketsphinx-en-us 软件包后，可免费使用本机转写"));
  EXPECT_EQ(cloudOnly.onDeviceSection(), nullptr);
  ASSERT_NE(cloudOnly.llmSection(), nullptr);
  EXPECT_EQ(cloudOnly.llmSection()->title(), QStringLiteral("纪要与大纲（可选）"));
  EXPECT_EQ(titleColumns(cloudOnly).size(), 1);

  storeOnDevice(QStringLiteral("en_US"));
  model().refreshProviderConfigs();
  OnboardingServicesStep& onDevice = *m_step;
  EXPECT_EQ(test::shownText(*onDevice.header()->subtitleLabel()),
            QStringLiteral("录音和转写已经能用了，下面可按需调整"));
  EXPECT_EQ(onDevice.transcriptionSection(), nullptr);
  ASSERT_NE(onDevice.onDeviceSection(), nullptr);
  EXPECT_EQ(onDevice.onDeviceSection()->title(), QStringLiteral("转写服务"));
  ASSERT_NE(onDevice.readyLabel(), nullptr);
  EXPECT_EQ(onDevice.readyLabel()->text(), QStringLiteral("已就绪"));
  ASSERT_NE(onDevice.cloudButton(), nullptr);
  EXPECT_EQ(onDevice.cloudRowTitle()->text(), QStringLiteral("改用大模型转写"));
  EXPECT_EQ(onDevice.cloudButton()->text(), QStringLiteral("设置…"));
  EXPECT_EQ(onDevice.cloudName(), nullptr);
  EXPECT_NE(onDevice.llmSection(), nullptr);
  EXPECT_EQ(titleColumns(onDevice).size(), 1);
}

// The notes section's footer says that recordings are transcribed free without a key only
// while the on-device engine takes the chosen language: not without on-device speech, and not
// in a language the engine has no model for.
TEST_F(OnboardingServicesTest, TheNotesFooterPromisesFreeTranscriptionOnlyWhereItIsDone) {
  const QString free = QStringLiteral(
      "可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。不填也能免费录音和转写。");
  const QString keyed = QStringLiteral("可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。");
  const auto footer = [&] { return test::shownText(*m_step->llmSection()->footerLabel()); };
  showStep();
  ASSERT_NE(m_step->llmSection(), nullptr);
  EXPECT_EQ(footer(), keyed) << "no on-device speech";

  storeOnDevice(QStringLiteral("en_US"));
  model().refreshProviderConfigs();
  ASSERT_NE(m_step->languagePicker(), nullptr);
  ASSERT_TRUE(test::eventually([&] { return m_step->localStatusAnswered(); }));
  EXPECT_EQ(footer(), free) << "English";
  struct Case {
    const char* language;
    const QString& footer;
  };
  for (const Case& c : {Case{"zh_CN", keyed}, Case{"en_US", free}, Case{"yue_CN", keyed}}) {
    SCOPED_TRACE(c.language);
    QComboBox* picker = m_step->languagePicker();
    const int index = picker->findData(QString::fromLatin1(c.language));
    ASSERT_GE(index, 0);
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
    EXPECT_TRUE(test::eventually([&] { return footer() == c.footer; })) << footer().toStdString();
  }
}

// The picker lists the five languages by name; with nothing stored it takes the default of
// the preferred languages and writes it; a stored language is shown as it is; choosing
// another writes it at once.
TEST_F(OnboardingServicesTest, TheRecognitionLanguageIsLoadedAndWrittenAtOnce) {
  struct Case {
    const char* name;
    std::optional<QString> stored;
    QStringList preferred;
    QString shown;
    QString written;
  };
  const Case cases[] = {
      {"Chinese system, nothing stored", std::nullopt, {"zh-Hans-CN", "en-US"}, "普通话", "zh_CN"},
      {"English system, nothing stored", std::nullopt, {"en-GB", "fr-FR"}, "English", "en_US"},
      {"stored Cantonese", QStringLiteral("yue_CN"), {"en-US"}, "粤语", "yue_CN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_step.reset();
    m_drafts.reset();
    m_model.reset();
    for (const ProviderConfigRecord& config : stored(ProviderKind::asr))
      database().deleteProviderConfig(config.id, *m_registry->descriptor(config.descriptorID),
                                      *m_credentials, QDateTime::currentDateTimeUtc());
    const QString localID = storeOnDevice(c.stored);
    OnboardingServicesStep& step = showStep(c.preferred);
    QComboBox* picker = step.languagePicker();
    ASSERT_NE(picker, nullptr);
    QStringList names;
    for (int i = 0; i < picker->count(); ++i)
      names << picker->itemText(i);
    EXPECT_EQ(names, (QStringList{"普通话", "粤语", "台湾国语", "香港", "English"}));
    EXPECT_EQ(picker->currentText(), c.shown);
    EXPECT_EQ(storedLanguage(localID), c.written);
    EXPECT_EQ(step.language(), c.written);
  }

  const QString localID = *LocalTranscriptionUI::localConfigID(stored(ProviderKind::asr));
  QComboBox* picker = m_step->languagePicker();
  const int taiwan = picker->findData(QStringLiteral("zh_TW"));
  picker->setCurrentIndex(taiwan);
  Q_EMIT picker->activated(taiwan);
  EXPECT_EQ(storedLanguage(localID), QStringLiteral("zh_TW"));
  // The configuration stays the default speech service.
  EXPECT_TRUE(stored(ProviderKind::asr).front().isDefault);
}

// The sheet saves a cloud speech service as the new default; the step then names it under
// "大模型转写" and no longer calls the on-device one ready. A blank key cannot be saved, and
// cancelling stores nothing. A second sheet adds another service and makes that one default.
TEST_F(OnboardingServicesTest, TheCloudSheetSavesANewDefaultSpeechService) {
  const QString localID = storeOnDevice(QStringLiteral("en_US"));
  OnboardingServicesStep& step = showStep();
  step.resize(560, 480);
  test::saveShot(step, QStringLiteral("onboarding-services-on-device"));
  step.cloudButton()->click();
  OnboardingCloudTranscriptionSheet* sheet = step.cloudSheet();
  ASSERT_NE(sheet, nullptr);
  test::saveShot(*sheet, QStringLiteral("onboarding-cloud-transcription-sheet"));
  EXPECT_EQ(sheet->section()->title(), QStringLiteral("大模型转写"));
  EXPECT_EQ(sheet->size(), QSize(480, 340));
  // The footer's buttons stand apart.
  const QPushButton* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancel"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_GE(sheet->saveButton()->x() - (cancel->x() + cancel->width()), 6);
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  typeKey(*sheet->section(), QStringLiteral(" \n "));
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  EXPECT_FALSE(sheet->section()->testButton()->isEnabled());
  QTest::keyClick(sheet, Qt::Key_Escape);
  ASSERT_TRUE(test::eventually([&] { return step.cloudSheet() == nullptr; }));
  EXPECT_EQ(stored(ProviderKind::asr).size(), 1);

  const auto saveInSheet = [&](const QString& key) {
    step.cloudButton()->click();
    OnboardingCloudTranscriptionSheet* fresh = step.cloudSheet();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->section()->keyField()->text().isEmpty());
    typeKey(*fresh->section(), key);
    ASSERT_TRUE(fresh->saveButton()->isEnabled());
    fresh->saveButton()->click();
    ASSERT_TRUE(test::eventually([&] { return step.cloudSheet() == nullptr; }));
  };
  saveInSheet(QStringLiteral("sk-first "));
  std::optional<ProviderConfigRecord> first =
      OnboardingServicesStep::defaultCloudTranscription(stored(ProviderKind::asr));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->descriptorID, QStringLiteral("loopback-asr"));
  EXPECT_EQ(storedKey(first->id), QStringLiteral("sk-first"));
  EXPECT_EQ(step.cloudRowTitle()->text(), QStringLiteral("大模型转写"));
  ASSERT_NE(step.cloudName(), nullptr);
  EXPECT_EQ(step.cloudName()->text(), first->displayName);
  EXPECT_EQ(step.cloudButton()->text(), QStringLiteral("更改…"));
  EXPECT_EQ(step.readyLabel(), nullptr);
  // "本机转写" is then its title alone: a line of the section in the text colour, starting
  // where the section's footer does, not a field title with nothing beside it.
  LabeledField* onDeviceRow = nullptr;
  for (LabeledField* row : step.findChildren<LabeledField*>())
    if (row->titleLabel()->text() == QStringLiteral("本机转写"))
      onDeviceRow = row;
  ASSERT_NE(onDeviceRow, nullptr);
  auto* footer = onDeviceRow->parentWidget()->findChild<QLabel*>(QStringLiteral("sectionFooter"));
  ASSERT_NE(footer, nullptr);
  QApplication::processEvents();
  EXPECT_NEAR(leftmostInk(step, *onDeviceRow->titleLabel()), leftmostInk(step, *footer), 1);
  EXPECT_TRUE(drawsColour(*onDeviceRow->titleLabel(), step.palette().color(QPalette::WindowText)));
  test::saveShot(step, QStringLiteral("onboarding-services-cloud-default"));
  EXPECT_EQ(LocalTranscriptionUI::localConfigID(stored(ProviderKind::asr)), localID);

  saveInSheet(QStringLiteral("sk-second"));
  const QList<ProviderConfigRecord> speech = stored(ProviderKind::asr);
  EXPECT_EQ(speech.size(), 3);
  const std::optional<ProviderConfigRecord> second = OnboardingServicesStep::defaultCloudTranscription(speech);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(storedKey(second->id), QStringLiteral("sk-second"));
  for (const ProviderConfigRecord& config : speech)
    EXPECT_EQ(config.isDefault, config.id == second->id) << config.displayName.toStdString();
}

// A failing save keeps the sheet open with the failure in its section.
TEST_F(OnboardingServicesTest, TheCloudSheetStaysOpenWhenTheSaveFails) {
  storeOnDevice(QStringLiteral("en_US"));
  OnboardingServicesStep& step = showStep();
  step.cloudButton()->click();
  OnboardingCloudTranscriptionSheet* sheet = step.cloudSheet();
  ASSERT_NE(sheet, nullptr);
  choose(*sheet->section(), QStringLiteral("loopback-asr|unfinished"));
  typeKey(*sheet->section(), QStringLiteral("sk-speech"));
  sheet->saveButton()->click();
  QApplication::processEvents();
  EXPECT_EQ(step.cloudSheet(), sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(sheet->section()->feedbackLabel()->text().startsWith(QStringLiteral("❌ 请填写：")))
      << sheet->section()->feedbackLabel()->text().toStdString();
  EXPECT_EQ(stored(ProviderKind::asr).size(), 1);
  sheet->cancelButton()->click();
  EXPECT_TRUE(test::eventually([&] { return step.cloudSheet() == nullptr; }));
}

// The connection test runs over the loopback server with the typed key: the button reads
// "测试中…" and "完成" is off while it runs; the result line shows after; nothing is stored.
TEST_F(OnboardingServicesTest, TheConnectionTestDisablesDoneWhileItRuns) {
  OnboardingView& view = flowOnServices();
  OnboardingServiceSection* llm = view.servicesStep()->llmSection();
  ASSERT_NE(llm, nullptr);
  EXPECT_FALSE(llm->testButton()->isEnabled());
  typeKey(*llm, QStringLiteral("sk-test-key"));
  ASSERT_TRUE(llm->testButton()->isEnabled());
  EXPECT_TRUE(view.doneButton()->isEnabled());

  m_server.enqueue(Reply::chatCompletion(QStringLiteral("好")).pause(400ms));
  llm->testButton()->click();
  EXPECT_EQ(llm->testButton()->text(), QStringLiteral("测试中…"));
  EXPECT_FALSE(llm->testButton()->isEnabled());
  EXPECT_FALSE(view.doneButton()->isEnabled());
  EXPECT_TRUE(view.laterButton()->isEnabled());

  ASSERT_TRUE(test::eventually([&] { return !view.drafts()->llm().isBusy(); }));
  EXPECT_TRUE(view.doneButton()->isEnabled());
  EXPECT_EQ(llm->testButton()->text(), QStringLiteral("测试连接"));
  EXPECT_TRUE(llm->feedbackLabel()->isVisible());
  EXPECT_TRUE(llm->feedbackLabel()->text().startsWith(QStringLiteral("✅ 连通正常")))
      << llm->feedbackLabel()->text().toStdString();
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_EQ(m_server.requests().at(0).header("Authorization"), QByteArray("Bearer sk-test-key"));
  EXPECT_TRUE(stored(ProviderKind::llm).isEmpty());
  EXPECT_EQ(m_finishes, 0);
}

// "完成" saves both typed keys as configurations of the chosen services, keys in the
// keyring, then stores the consent and finishes; the saved language model answers with the
// stored key.
TEST_F(OnboardingServicesTest, DoneSavesBothServicesWithTheirKeys) {
  OnboardingView& view = flowOnServices();
  OnboardingServicesStep& step = *view.servicesStep();
  ASSERT_NE(step.transcriptionSection(), nullptr);
  typeKey(*step.transcriptionSection(), QStringLiteral("sk-speech"));
  typeKey(*step.llmSection(), QStringLiteral("sk-notes"));
  // The keys show as dots only.
  for (OnboardingServiceSection* section : {step.transcriptionSection(), step.llmSection()}) {
    EXPECT_EQ(section->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(section->keyField()->displayText().contains(QStringLiteral("sk-")));
  }
  view.doneButton()->click();
  EXPECT_EQ(m_finishes, 1);
  ASSERT_TRUE(storedConsent().has_value());
  EXPECT_EQ(storedConsent()->version, 1);

  const QList<ProviderConfigRecord> speech = stored(ProviderKind::asr);
  const QList<ProviderConfigRecord> language = stored(ProviderKind::llm);
  ASSERT_EQ(speech.size(), 1);
  ASSERT_EQ(language.size(), 1);
  EXPECT_EQ(speech.front().descriptorID, QStringLiteral("loopback-asr"));
  EXPECT_EQ(language.front().descriptorID, QStringLiteral("loopback-llm"));
  EXPECT_EQ(storedKey(speech.front().id), QStringLiteral("sk-speech"));
  EXPECT_EQ(storedKey(language.front().id), QStringLiteral("sk-notes"));
  EXPECT_TRUE(model().hasUserContent());

  // The engine's resolver reaches the loopback server with the stored key.
  m_server.enqueue(Reply::chatCompletion(QStringLiteral("好")));
  const ResolvedModel resolved = m_engine->resolver().resolveLLM(language.front().id);
  EXPECT_EQ(resolved.modelName, QStringLiteral("m-fast"));
  const LLMResponse reply = test::runToEnd(resolved.provider->complete(
      {.messages = {LLMMessage::user(QStringLiteral("你好"))}}, {}, CancelToken()));
  EXPECT_EQ(reply.text, QStringLiteral("好"));
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_EQ(m_server.requests().at(0).header("Authorization"), QByteArray("Bearer sk-notes"));
}

// One save failing while the other succeeds: the flow stays on the step without consent,
// the saved one says so and stays stored; finishing again updates it instead of adding one.
TEST_F(OnboardingServicesTest, OneFailingSaveKeepsTheStepAndTheOtherSaved) {
  OnboardingView& view = flowOnServices();
  OnboardingServicesStep& step = *view.servicesStep();
  typeKey(*step.transcriptionSection(), QStringLiteral("sk-speech"));
  OnboardingServiceSection* llm = step.llmSection();
  choose(*llm, QStringLiteral("loopback-llm|unfinished"));
  typeKey(*llm, QStringLiteral("sk-notes"));
  view.doneButton()->click();

  EXPECT_EQ(m_finishes, 0);
  EXPECT_EQ(view.state().step, OnboardingStep::services);
  EXPECT_FALSE(storedConsent().has_value());
  EXPECT_EQ(step.transcriptionSection()->feedbackLabel()->text(), QStringLiteral("✅ 已保存"));
  EXPECT_TRUE(step.llmSection()->feedbackLabel()->text().startsWith(QStringLiteral("❌ 请填写：")))
      << step.llmSection()->feedbackLabel()->text().toStdString();
  const QList<ProviderConfigRecord> speech = stored(ProviderKind::asr);
  ASSERT_EQ(speech.size(), 1);
  EXPECT_TRUE(stored(ProviderKind::llm).isEmpty());

  // The model's reload after the first save left the sections alone (the same widgets, so
  // the focus stays where it was).
  EXPECT_EQ(view.servicesStep(), &step);
  EXPECT_EQ(step.llmSection(), llm);
  EXPECT_EQ(llm->keyField()->text(), QStringLiteral("sk-notes"));
  choose(*llm, QStringLiteral("loopback-llm|fast"));
  view.doneButton()->click();
  EXPECT_EQ(m_finishes, 1);
  const QList<ProviderConfigRecord> speechAfter = stored(ProviderKind::asr);
  ASSERT_EQ(speechAfter.size(), 1);
  EXPECT_EQ(speechAfter.front().id, speech.front().id);
  EXPECT_EQ(stored(ProviderKind::llm).size(), 1);
}

// With the on-device configuration stored, "完成" leaves the cloud draft alone (even with a
// key in it) and saves only the language model.
TEST_F(OnboardingServicesTest, DoneWithOnDeviceSpeechSavesOnlyTheLanguageModel) {
  storeOnDevice(QStringLiteral("en_US"));
  OnboardingView& view = flowOnServices();
  ASSERT_NE(view.servicesStep()->onDeviceSection(), nullptr);
  view.drafts()->cloudASR().setApiKey(QStringLiteral("sk-never-saved"));
  typeKey(*view.servicesStep()->llmSection(), QStringLiteral("sk-notes"));
  view.doneButton()->click();
  EXPECT_EQ(m_finishes, 1);
  ASSERT_EQ(stored(ProviderKind::asr).size(), 1);
  EXPECT_TRUE(LocalTranscriptionUI::isLocal(stored(ProviderKind::asr).front()));
  EXPECT_EQ(stored(ProviderKind::llm).size(), 1);
}

} // namespace
} // namespace tov
