// Prompt templates, the output language, meeting titles, the library switch and the form
// texts, saved through the model into a real store.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovEngine/PromptTemplateDraft.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Chat/ChatThinkingStyle.h"
#include "TovProviders/Chat/MaxTokensParam.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovStore/Credentials/CredentialStore.h"
#include "support/TestHttpServer.h"
#include "TovStore/Records/PromptTemplateRecord.h"

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;

// Saves through the model, then reads the rows back through database(), so the template, language,
// library switch and rename tests pass only if the change reached the store. The other channel
// checked is errorMessage(), which keeps its text until it is cleared and therefore has to be
// reset between two expected refusals. Title regeneration runs as a task against a loopback server
// whose scripted replies decide how long a request stays in flight. The last tests need no
// meeting: they cover how configured services, a stored setting and a word count turn into what
// the model reports.
class PromptTemplateTest : public AppModelTest {
protected:
  // A new notes template.
  static std::unique_ptr<PromptTemplateDraft> draft(const QString& name, const QString& text) {
    auto made = std::make_unique<PromptTemplateDraft>(PromptKind::notes, ResolvedOutputLanguage::zhHans);
    made->setName(name);
    made->setText(text);
    return made;
  }
  // Looks at notes templates alone, the kind that draft() makes, and stops at the first one
  // flagged; nullopt means that none is the default.
  std::optional<PromptTemplateRecord> defaultTemplate() {
    for (const PromptTemplateRecord& stored : database().fetchPromptTemplates(PromptKind::notes))
      if (stored.isDefault)
        return stored;
    return std::nullopt;
  }
};

TEST_F(PromptTemplateTest, aSavedTemplateCanBeEditedAndMadeTheDefault) {
  // The name is padded with two spaces on either side and is expected back without them, so
  // trimming happens on the way to the store.
  const std::optional<QString> id = model().savePromptTemplate(*draft("  周报  ", "按周报写"));
  ASSERT_TRUE(id);
  const PromptTemplateRecord stored = database().fetchPromptCustomization(*id).value();
  EXPECT_EQ(stored.name, QStringLiteral("周报"));

  // A draft built from a stored record keeps that record's identity: saving it returns the same id
  // and changes the existing row instead of adding a second one.
  PromptTemplateDraft edit(stored, ResolvedOutputLanguage::zhHans);
  edit.setText("按周报写，列出风险");
  EXPECT_EQ(model().savePromptTemplate(edit), id);
  EXPECT_EQ(database().fetchPromptCustomization(*id)->text, QStringLiteral("按周报写，列出风险"));

  model().setDefaultPromptTemplate(PromptKind::notes, id);
  EXPECT_EQ(defaultTemplate().value().id, *id);
  // Passing no id clears the default for the kind; the template itself is not deleted.
  model().setDefaultPromptTemplate(PromptKind::notes, std::nullopt);
  EXPECT_EQ(defaultTemplate(), std::nullopt);
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// A refused template shows the template's own line and stores nothing.
TEST_F(PromptTemplateTest, aRefusedTemplateSaysWhyAndStoresNothing) {
  struct Case {
    const char* name;
    QString templateName;
    QString text;
    QString message;
  };
  // The blank cases use spaces, a newline and a tab, so whitespace alone counts as empty. The long
  // text is built from maxChars, while the expected line spells out 8000: a changed limit means
  // revisiting that line.
  const Case cases[] = {
      {"blank name", " \n ", "按周报写", QStringLiteral("请填写模板名称")},
      {"blank text", "周报", "\t", QStringLiteral("请填写提示词内容")},
      {"one character too many", "周报", QString(PromptCustomization::maxChars + 1, u'字'),
       QStringLiteral("提示词最多 8000 字")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's message, so that the check below sees only what this save
    // reported.
    model().setErrorMessage(std::nullopt);
    EXPECT_EQ(model().savePromptTemplate(*draft(c.templateName, c.text)), std::nullopt);
    EXPECT_EQ(model().errorMessage(), c.message);
  }
  // Read once after the loop, this covers all the cases: a single row left by any refused save
  // would fail it.
  EXPECT_TRUE(database().fetchPromptTemplates(PromptKind::notes).isEmpty());
}

// An editor left open on a template deleted meanwhile cannot bring it back.
TEST_F(PromptTemplateTest, aTemplateDeletedMeanwhileIsNotSavedNorMadeTheDefault) {
  const QString id = model().savePromptTemplate(*draft("周报", "按周报写")).value();
  const PromptTemplateRecord stored = database().fetchPromptCustomization(id).value();
  model().deletePromptTemplate(id);
  EXPECT_EQ(model().errorMessage(), std::nullopt);

  // The record was read before the deletion, so this draft carries an id that no longer has a row.
  // Saving must report that instead of inserting the template anew.
  PromptTemplateDraft edit(stored, ResolvedOutputLanguage::zhHans);
  edit.setText("改过的");
  EXPECT_EQ(model().savePromptTemplate(edit), std::nullopt);
  EXPECT_EQ(model().errorMessage(), QStringLiteral("这个提示词模板已被删除"));

  // Both refusals use the same text. Without this reset the next check would pass on the message
  // left by the failed save.
  model().setErrorMessage(std::nullopt);
  model().setDefaultPromptTemplate(PromptKind::notes, id);
  EXPECT_EQ(model().errorMessage(), QStringLiteral("这个提示词模板已被删除"));
  EXPECT_EQ(defaultTemplate(), std::nullopt);
}

TEST_F(AppModelTest, theOutputLanguageAndTheLibrarySwitchAreStored) {
  database().write([](Transaction& tx) { insertMeeting(tx, "M1", "周会"); });
  model().setOutputLanguage(OutputLanguage::english);
  EXPECT_EQ(database().outputLanguage(), OutputLanguage::english);
  // Switched off and then on again, so at least one of the two calls has to change the stored
  // value, whatever the inserted row started with.
  model().setMeetingUsesLibrary("M1", false);
  EXPECT_FALSE(database().fetchMeeting("M1")->useLibrary);
  model().setMeetingUsesLibrary("M1", true);
  EXPECT_TRUE(database().fetchMeeting("M1")->useLibrary);
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(AppModelTest, aRenameByHandIsStoredAsManualAndABlankOneIsRefusedQuietly) {
  database().write([](Transaction& tx) { insertMeeting(tx, "M1", "周会"); });
  // A blank title is reported through the return value alone: false, no message, and the old title
  // stays.
  EXPECT_FALSE(model().renameMeeting("M1", " \n "));
  EXPECT_EQ(model().errorMessage(), std::nullopt);
  EXPECT_EQ(database().fetchMeeting("M1")->title, QStringLiteral("周会"));

  EXPECT_TRUE(model().renameMeeting("M1", " 预算评审 "));
  const MeetingRecord renamed = database().fetchMeeting("M1").value();
  EXPECT_EQ(renamed.title, QStringLiteral("预算评审"));
  EXPECT_EQ(renamed.titleSource, MeetingTitleSource::manual);
}

// The title comes from the language-model service on the loopback server, whose key is in
// the real keyring. A second request while the first waits for it returns at once.
class TitleRegenerationTest : public AppModelTest {
protected:
  // The keyring is required first because the configuration saved below includes an apiKey and
  // goes through the engine's credentials. The meeting gets a note version as well as a title, so
  // there is text to base a new title on.
  void SetUp() override {
    REQUIRE_SERVICE(Service::secretService);
    database().write([](Transaction& tx) {
      insertMeeting(tx, "M1", "周会");
      insertNoteVersion(tx, "N1", "M1", "讨论了预算和排期。", true);
    });
    (void)database().saveProviderConfig(
        std::nullopt, OpenAIChatLLM::descriptor(), std::nullopt, QStringLiteral("对话"),
        {{"endpoint", m_server.url().toString()},
         {"model", "m"},
         {"apiKey", "sk-title-test"},
         {"thinkingStyle", toStored(ChatThinkingStyle::enableThinking)},
         {"maxTokensParam", toStored(MaxTokensParam::maxTokens)}},
        true,
        environment().engine->credentials(), instant());
    // The configuration was written straight to the database, so the model has to reload its list
    // before it can use the service.
    model().refreshProviderConfigs();
  }

  TestHttpServer m_server;
};

TEST_F(TitleRegenerationTest, aTitleIsAskedForOncePerMeetingAtATime) {
  ChangeLog changes(model());
  changes.watch(&AppModel::regeneratingTitlesChanged, "regeneratingTitles");
  // The one-second pause before the first text keeps the first request in flight long enough for
  // the second call to meet it.
  m_server.enqueue(TestHttpServer::Reply::stream()
                       .pause(1000ms)
                       .delta(QStringLiteral("预算评审"))
                       .finish(QStringLiteral("stop"))
                       .done());
  const auto first = startTask(model().regenerateTitle("M1"));
  // Once the server has seen the request, the first task is known to be waiting for its reply;
  // only then does a second call test the overlap.
  ASSERT_TRUE(m_server.waitForRequests(1)) << model().errorMessage().value_or("no message").toStdString();
  const auto second = startTask(model().regenerateTitle("M1"));
  EXPECT_TRUE(second->ended);
  EXPECT_FALSE(first->ended);
  EXPECT_EQ(model().regeneratingTitles(), QSet<QString>{"M1"});

  finishTask(first);
  EXPECT_EQ(m_server.requests().size(), 1);
  EXPECT_EQ(database().fetchMeeting("M1")->title, QStringLiteral("预算评审"));
  EXPECT_EQ(model().regeneratingTitles(), QSet<QString>());
  EXPECT_EQ(model().errorMessage(), std::nullopt);
  // Two notifications, one when M1 enters the set and one when it leaves. The second call added
  // none.
  EXPECT_EQ(changes.take(), (QStringList{"regeneratingTitles", "regeneratingTitles"}));
}

// The quit's wait for the engine runs out while a title is still being asked for: the
// engine's work is stopped, the request ends, and the engine and its database end before
// the wait returns, the meeting's title untouched.
TEST_F(TitleRegenerationTest, aQuitWhoseWaitRunsOutStopsTheEnginesWork) {
  // The reply sends part of a title and then stays open, so the request cannot end by completing;
  // it has to be stopped.
  m_server.enqueue(TestHttpServer::Reply::stream().delta(QStringLiteral("预算")).holdOpen());
  const auto asking = startTask(model().regenerateTitle("M1"));
  ASSERT_TRUE(m_server.waitForRequests(1));
  // Taken while the environment still exists, since the engine can no longer be reached through it
  // after the reset below.
  const AppEnvironment::EngineWatch engine = AppEnvironment::watch(environment().engine);
  releaseModel();
  m_environment.reset();

  // 50 ms is all the engine gets to end by itself, which the open reply prevents. The result is
  // still true, because stopping the work lets the engine end.
  EXPECT_TRUE(AppEnvironment::awaitEngineEnd(engine, 50ms));
  EXPECT_TRUE(engine.store.expired());
  EXPECT_TRUE(asking->ended);
  // The fixture's database has ended with the engine, so the file is opened again to show that the
  // partial title was not stored.
  EXPECT_EQ(AppDatabase::open(databasePath(), QStringLiteral("D"))->fetchMeeting("M1")->title,
            QStringLiteral("周会"));
}

TEST_F(AppModelTest, aTitleWithoutALanguageModelServiceSaysOneIsNeeded) {
  // The note version is present here too, which leaves the absent service as the reason for the
  // refusal.
  database().write([](Transaction& tx) {
    insertMeeting(tx, "M1", "周会");
    insertNoteVersion(tx, "N1", "M1", "讨论了预算和排期。", true);
  });
  runToEnd(model().regenerateTitle("M1"));
  EXPECT_EQ(model().errorMessage(), QStringLiteral("需要大模型服务"));
  // A failed request must leave the set empty as well, or the meeting would go on showing as being
  // retitled.
  EXPECT_EQ(model().regeneratingTitles(), QSet<QString>());
  EXPECT_EQ(database().fetchMeeting("M1")->title, QStringLiteral("周会"));
  EXPECT_FALSE(model().hasLLMProvider());
}

TEST_F(AppModelTest, aLanguageModelServiceIsPresentOnceOneIsConfigured) {
  const auto store = [&](const QString& id, ProviderKind kind, const char16_t* descriptorID) {
    ProviderConfigRecord row = providerConfigRow(id, kind);
    row.descriptorID = QString::fromUtf16(descriptorID);
    database().write([&](Transaction& tx) { insertRecord(tx, row); });
    model().refreshProviderConfigs();
  };
  // A speech service comes first to show that a configured service of another kind does not count
  // as a language model.
  store("ASR", ProviderKind::asr, OpenAICompatibleASR::descriptorID);
  EXPECT_FALSE(model().hasLLMProvider());
  store("LLM", ProviderKind::llm, OpenAIChatLLM::descriptorID);
  EXPECT_TRUE(model().hasLLMProvider());
}

TEST_F(AppModelTest, theLibrarySwitchDefaultsToOnAndThenFollowsTheLastChoice) {
  EXPECT_TRUE(AppModel::defaultUseLibrary());
  QSettings().setValue("Colloquay.useLibrary", false);
  EXPECT_FALSE(AppModel::defaultUseLibrary());
  QSettings().setValue("Colloquay.useLibrary", true);
  EXPECT_TRUE(AppModel::defaultUseLibrary());
  QSettings().setValue("Colloquay.useLibrary", "yes");
  EXPECT_TRUE(AppModel::defaultUseLibrary()) << "a value that is no Bool";
  // Plain QVariant conversion would turn 0 into false. Expecting true shows that a value of the
  // wrong type falls back to the default instead of being converted.
  QSettings().setValue("Colloquay.useLibrary", 0);
  EXPECT_TRUE(AppModel::defaultUseLibrary()) << "a value that is no Bool";
}

TEST(AppModelTexts, theHotwordSummarySaysWhereTheWordsGo) {
  struct Case {
    std::int64_t count;
    bool takesHotwords;
    std::optional<QString> text;
  };
  // A count of zero or below gives no text at all. With three words, takesHotwords decides whether
  // the line names both receivers or says that only the language model gets them.
  const Case cases[] = {
      {0, true, std::nullopt},
      {-1, false, std::nullopt},
      {3, true, QStringLiteral("本次将向转写服务和大模型发送 3 个热词 / 人名")},
      {3, false, QStringLiteral("转写服务不支持热词；将向大模型发送 3 个热词 / 人名")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(AppModel::hotwordSummaryText(c.count, c.takesHotwords), c.text);
  }
}

} // namespace
} // namespace tov
