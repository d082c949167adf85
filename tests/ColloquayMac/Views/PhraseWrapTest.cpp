// The program's own sentences in word-wrapped labels end their lines only where a reader would
// let them: after a space, a punctuation mark or a symbol, never inside a word ("资|料库") nor
// between a number and its word ("256 |毫秒"), at any width the label may get, in the fonts of
// the locale the suite runs under (ctest runs this under zh_CN.UTF-8 too).

#include "ColloquayMac/Onboarding/OnboardingServiceDrafts.h"
#include "ColloquayMac/Onboarding/OnboardingServiceSection.h"
#include "ColloquayMac/Onboarding/OnboardingServicesStep.h"
#include "ColloquayMac/Onboarding/PrivacyBulletList.h"
#include "ColloquayMac/Settings/PromptSettingsPane.h"
#include "ColloquayMac/Settings/ServicesSettingsPane.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"
#include "TovProviders/Catalog/KimiPresets.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/ColloquayMac/Views/ShownText.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace tov {
namespace {

using namespace tov::test;

// Lays `label` out at each width from the narrowest that holds its longest phrase to 600 px,
// and expects no line of it to end inside a word.
void expectWholeWordsAtEveryWidth(QLabel& label, const QString& message) {
  ASSERT_TRUE(label.wordWrap());
  for (int width = 100; width <= 600; width += 10) {
    label.setFixedWidth(std::max(width, label.minimumSizeHint().width()));
    label.setFixedHeight(label.heightForWidth(label.width()));
    EXPECT_EQ(wordSplits(label, message), QStringList()) << "at " << label.width() << " px";
  }
}

// With on-device speech in the catalog where its model is installed, so that the services
// step can show what it says where recordings are transcribed free.
class PhraseWrap : public ModelOverLoopback {
protected:
  PhraseWrap() {
    m_registry = std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), LocalSpeech::defaultEngine());
  }
};

// Each case builds a view and finds in it the label of one fixed text.
TEST_F(PhraseWrap, theProgramsOwnSentencesBreakOnlyBetweenPhrases) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QWidget>(AppModel&)> make;
    std::function<QLabel*(QWidget&)> find;
    QString message;
  };
  const auto privacyBullet = [](int index) {
    return [index](QWidget& view) { return view.findChildren<QLabel*>(QStringLiteral("privacyBullet")).value(index); };
  };
  const auto privacy = [](AppModel&) -> std::unique_ptr<QWidget> { return std::make_unique<PrivacyBulletList>(); };
  // The services step keeps its drafts beside it, in the widget that holds it.
  const auto servicesStep = [](AppModel& model) -> std::unique_ptr<QWidget> {
    auto holder = std::make_unique<QWidget>();
    auto* drafts = new OnboardingServiceDrafts(model, holder.get());
    new OnboardingServicesStep(model, *drafts, {QStringLiteral("zh-CN")}, holder.get());
    return holder;
  };
  // The same with on-device transcription set up in English, which the engine takes.
  const auto onDeviceServicesStep = [&](AppModel& model) -> std::unique_ptr<QWidget> {
    const EngineEnvironment& engine = *model.environment().engine;
    const std::optional<ProviderDescriptor> local =
        engine.registry().descriptor(QString::fromUtf16(LocalSpeech::descriptorID));
    if (!local)
      return nullptr;
    (void)database().saveProviderConfig(std::nullopt, *local, std::nullopt, QStringLiteral("本机转写"),
                                        {{QString::fromUtf16(LocalSpeech::languageKey), QStringLiteral("en_US")}},
                                        true, engine.credentials(), QDateTime::currentDateTimeUtc());
    model.refreshProviderConfigs();
    return servicesStep(model);
  };
  const Case cases[] = {
      {"privacy: what stays", privacy, privacyBullet(0),
       QStringLiteral("录音与资料保存在你的电脑上，开发者看不到。")},
      {"privacy: what goes to the services", privacy, privacyBullet(1),
       QStringLiteral("转写、生成纪要 / 大纲 / 沉淀时，相关内容——音频片段、转写文字、启用资料库时的人员与热词——"
                      "会发送给你自己选择的服务商。")},
      {"prompts: the built-in requirement",
       [](AppModel& model) -> std::unique_ptr<QWidget> { return std::make_unique<PromptSettingsPane>(model); },
       [](QWidget& view) { return view.findChild<QLabel*>(QStringLiteral("builtInAbout")); },
       QStringLiteral("Colloquay 内置的写作要求。想调整写法，新建一个模板，选「补充要求」或「完全改写」。")},
      {"onboarding: the language model's footer", servicesStep,
       [](QWidget& view) {
         OnboardingServicesStep* step = view.findChild<OnboardingServicesStep*>();
         return step && step->llmSection() ? step->llmSection()->footerLabel() : nullptr;
       },
       QStringLiteral("可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。")},
      {"onboarding: the language model's footer beside on-device speech in English", onDeviceServicesStep,
       [](QWidget& view) {
         OnboardingServicesStep* step = view.findChild<OnboardingServicesStep*>();
         return step && step->llmSection() ? step->llmSection()->footerLabel() : nullptr;
       },
       QStringLiteral("可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。不填也能免费录音和转写。")},
      // A preset's note in the settings' services form; its text is the label's own.
      {"settings: a preset's note",
       [](AppModel& model) -> std::unique_ptr<QWidget> {
         auto pane = std::make_unique<ServicesSettingsPane>(model);
         const ProviderDescriptor& chat = OpenAIChatLLM::descriptor();
         const QString kimi = KimiPresets::kimiCodePreset(true).id;
         pane->beginDraft(chat, &*std::find_if(chat.presets.begin(), chat.presets.end(),
                                               [&](const ProviderPreset& p) { return p.id == kimi; }));
         return pane;
       },
       [](QWidget& view) { return view.findChild<QLabel*>(QStringLiteral("presetNote")); }, QString()},
      // The catalog's note for the service chosen first; its text is the label's own.
      {"onboarding: a setup guide's note", servicesStep,
       [](QWidget& view) {
         OnboardingServicesStep* step = view.findChild<OnboardingServicesStep*>();
         return step && step->llmSection() ? step->llmSection()->findChild<QLabel*>(QStringLiteral("guideNote"))
                                           : nullptr;
       },
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<QWidget> view = c.make(model());
    ASSERT_NE(view, nullptr) << "the English speech model (pocketsphinx-en-us) is not installed";
    QLabel* label = c.find(*view);
    ASSERT_NE(label, nullptr);
    const QString message = c.message.isEmpty() ? shownText(*label) : c.message;
    ASSERT_FALSE(message.isEmpty());
    expectWholeWordsAtEveryWidth(*label, message);
  }
}

// Where phrases end, and what a label is given to keep the rest whole.
TEST(PhraseBreaks, phrasesEndAfterSpacesAndPunctuationButNotAroundANumbersSpace) {
  struct Case {
    const char* name;
    QString text;
    QStringList phrases;
  };
  const Case cases[] = {
      {"ideographs only", QStringLiteral("启用资料库"), {QStringLiteral("启用资料库")}},
      {"after punctuation", QStringLiteral("转写、生成纪要"), {QStringLiteral("转写、"), QStringLiteral("生成纪要")}},
      {"a number and its unit", QStringLiteral("麦克风约 256 毫秒的声音"), {QStringLiteral("麦克风约 256 毫秒的声音")}},
      {"English words", QStringLiteral("the server closed"),
       {QStringLiteral("the "), QStringLiteral("server "), QStringLiteral("closed")}},
      {"a name before Chinese", QStringLiteral("Colloquay 内置"), {QStringLiteral("Colloquay "), QStringLiteral("内置")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(phrases(c.text), c.phrases);
    EXPECT_EQ(joinedWithinPhrases(c.text).remove(QChar(0x2060)), c.text);
  }
}

} // namespace
} // namespace tov
