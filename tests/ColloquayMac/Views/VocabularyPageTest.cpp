// The vocabulary page over a seeded home: adding hotwords and rules, their scopes, deletion,
// applying a rule to the meetings already transcribed through the sync preview, and a
// hotword reaching the speech service at the loopback server as part of the vocabulary hint.

#include "ColloquayMac/Knowledge/SyncPreviewSheet.h"
#include "ColloquayMac/Library/ApplyRulePrompt.h"
#include "ColloquayMac/Library/CorrectionRuleRow.h"
#include "ColloquayMac/Library/HotwordGroupRow.h"
#include "ColloquayMac/Library/LibraryView.h"
#include "ColloquayMac/Library/VocabularyPage.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/OpenAIChatAudioASR.h"
#include "TovStore/Sql/Transaction.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/TovEngine/QueueTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;

class VocabularyPageTest : public ModelOverLoopback {
protected:
  std::unique_ptr<VocabularyPage> openPage(const QString& projectID) {
    return showLibraryPage(std::make_unique<VocabularyPage>(model(), projectID), {820, 700});
  }
  std::unique_ptr<VocabularyPage> openPage() { return openPage(m_home.project.id); }

  // Waits until the page shows the store's current library.
  static void settle(const VocabularyPage& page, AppDatabase& database, const QString& projectID) {
    EXPECT_TRUE(eventually([&] { return page.library() == database.fetchProjectLibrary(projectID); }));
  }
  void settle(const VocabularyPage& page) { settle(page, database(), m_home.project.id); }

  // "category:term term …" per group row of the project's or the global hotwords,
  // in the order shown.
  static QStringList hotwordGroups(const VocabularyPage& page, bool global) {
    QStringList shown;
    for (HotwordGroupRow* row : page.findChildren<HotwordGroupRow*>()) {
      if (row->hotwords().first().isGlobal != global)
        continue;
      QStringList terms;
      for (const HotwordRecord& hotword : row->hotwords())
        terms << hotword.term;
      shown << tov::label(row->category()) + u':' + terms.join(u' ');
    }
    return shown;
  }
  // "from→to" per rule row of the project's or the global rules, in the order shown.
  static QStringList ruleRows(const VocabularyPage& page, bool global) {
    QStringList shown;
    for (CorrectionRuleRow* row : page.findChildren<CorrectionRuleRow*>())
      if (row->rule().isGlobal == global)
        shown << row->rule().fromText + QStringLiteral("→") + row->rule().toText;
    return shown;
  }
  static CorrectionRuleRow* ruleRow(const VocabularyPage& page, const QString& fromText) {
    for (CorrectionRuleRow* row : page.findChildren<CorrectionRuleRow*>())
      if (row->rule().fromText == fromText)
        return row;
    return nullptr;
  }
  // The visible empty texts of the three sections.
  static QStringList emptyTexts(const VocabularyPage& page) {
    QStringList shown;
    for (const char* name : {"noProjectHotwords", "noProjectRules", "noGlobalEntries"})
      if (auto* label = page.findChild<QLabel*>(QString::fromLatin1(name)); label && !label->isHidden())
        shown << label->text();
    return shown;
  }
  static bool hintShown(const VocabularyPage& page) {
    return !page.findChild<QLabel*>(QStringLiteral("hotwordHint"))->isHidden();
  }
  static void addHotword(VocabularyPage& page, const QString& category, const QString& term,
                         bool global = false) {
    page.categoryPicker()->setCurrentIndex(page.categoryPicker()->findText(category));
    page.termGlobalSwitch()->setChecked(global);
    page.termField()->setText(term);
    page.addHotwordButton()->click();
  }
  // The open sheet or dialog of that type, once it shows.
  template <typename Window>
  static Window* shown(const QWidget& page, const QString& name = QString()) {
    Window* found = nullptr;
    (void)eventually([&] {
      found = nullptr;
      for (Window* candidate : page.findChildren<Window*>())
        if (candidate->isVisible() && (name.isEmpty() || candidate->objectName() == name))
          found = candidate;
      return found != nullptr;
    });
    return found;
  }
  std::optional<QString> error() const { return m_model->errorMessage(); }
  // The project's rule "上线" → "发布" and its hotword "联调".
  HotwordRecord seedRuleAndHotword() {
    (void)database().createCorrectionRule(m_home.project.id, QStringLiteral("上线"),
                                          QStringLiteral("发布"), false, std::nullopt, now());
    return database().createHotword(m_home.project.id, HotwordCategory::terms,
                                    QStringLiteral("联调"), false, std::nullopt, now());
  }
};

// With nothing stored the page shows the three empty texts and no hint; global hotwords alone
// fill only the global section and bring the hint; a hotword filed under people shows nowhere.
// The hotword category's picker is a field like every other drop-down, not a button on the
// page's colour.
TEST_F(VocabularyPageTest, theCategoryPickerIsFilledAsAField) {
  auto page = openPage();
  expectDropDownsFilledAsFields(*page);
}

TEST_F(VocabularyPageTest, emptySectionsSayThereIsNothingYet) {
  auto page = openPage();
  EXPECT_EQ(emptyTexts(*page), (QStringList{QStringLiteral("暂无本项目热词"),
                                            QStringLiteral("暂无本项目纠错规则"),
                                            QStringLiteral("暂无通用热词与规则")}));
  EXPECT_FALSE(hintShown(*page));

  (void)database().createHotword(std::nullopt, HotwordCategory::brands, QStringLiteral("北极星"),
                                 true, std::nullopt, now());
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("INSERT INTO hotword (id, createdAt, updatedAt, deviceID, projectID, "
                              "isGlobal, category, term) VALUES ('H-PEOPLE', ?, ?, 'D', ?, 0, "
                              "'people', '李四')"),
               someInstant, someInstant, m_home.project.id);
  });
  settle(*page);
  EXPECT_EQ(emptyTexts(*page), (QStringList{QStringLiteral("暂无本项目热词"),
                                            QStringLiteral("暂无本项目纠错规则")}));
  EXPECT_TRUE(hintShown(*page));
  EXPECT_EQ(hotwordGroups(*page, true), QStringList{QStringLiteral("品牌:北极星")});
  EXPECT_EQ(hotwordGroups(*page, false), QStringList{});
}

// The add-hotword form: blanks add nothing, terms are stored trimmed, a repeat of the same key
// in the same scope says "该热词已存在" and keeps the field, another category or the global
// scope is another hotword; people are refused.
TEST_F(VocabularyPageTest, addingHotwordsTrimsAndRefusesRepeats) {
  auto page = openPage();
  page->termField()->setText(QStringLiteral("  \n "));
  EXPECT_FALSE(page->addHotwordButton()->isEnabled());
  QTest::keyClick(page->termField(), Qt::Key_Return);
  EXPECT_TRUE(database().fetchProjectLibrary(m_home.project.id).hotwords.isEmpty());

  const struct {
    const char* what;
    const char* category;
    QString term;
    bool global;
    std::optional<QString> message;
  } steps[] = {
      {"first", "术语", QStringLiteral("  Kubernetes \n"), false, std::nullopt},
      {"case and punctuation only", "术语", QStringLiteral("kubernetes!"), false,
       QStringLiteral("该热词已存在")},
      {"another category", "品牌", QStringLiteral("Kubernetes"), false, std::nullopt},
      {"global beside a project one", "术语", QStringLiteral("Kubernetes"), true, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    model().setErrorMessage(std::nullopt);
    addHotword(*page, QString::fromUtf8(step.category), step.term, step.global);
    EXPECT_EQ(error(), step.message);
    // A refused repeat keeps what was typed; a new hotword clears the field.
    EXPECT_EQ(page->termField()->text(), step.message ? step.term : QString());
    settle(*page);
  }
  EXPECT_EQ(hotwordGroups(*page, false),
            (QStringList{QStringLiteral("品牌:Kubernetes"), QStringLiteral("术语:Kubernetes")}));
  EXPECT_EQ(hotwordGroups(*page, true), QStringList{QStringLiteral("术语:Kubernetes")});
  // The form keeps its category and switch for the next hotword.
  EXPECT_EQ(page->categoryPicker()->currentText(), QStringLiteral("术语"));
  EXPECT_TRUE(page->termGlobalSwitch()->isChecked());
  saveShot(*page, QStringLiteral("vocabulary-page"));
}

// A rule: "添加" needs both sides; sides equal once trimmed are refused with the rule text and
// the form kept; a rule added opens the prompt at once, and "只对以后的转写生效" opens nothing.
TEST_F(VocabularyPageTest, addingRulesChecksBothSidesAndOffersToApply) {
  auto page = openPage();
  page->fromField()->setText(QStringLiteral("联调"));
  EXPECT_FALSE(page->addRuleButton()->isEnabled());
  page->toField()->setText(QStringLiteral(" 联调 "));
  EXPECT_TRUE(page->addRuleButton()->isEnabled());
  page->addRuleButton()->click();
  EXPECT_EQ(error(), QStringLiteral("纠错规则无效：两侧都要填写，且不能相同"));
  EXPECT_EQ(page->toField()->text(), QStringLiteral(" 联调 "));
  EXPECT_EQ(page->findChild<ApplyRulePrompt*>(), nullptr);

  page->toField()->setText(QStringLiteral("联合调试"));
  QTest::keyClick(page->toField(), Qt::Key_Return);
  auto* prompt = shown<ApplyRulePrompt>(*page);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->findChild<QLabel*>(QStringLiteral("ruleText"))->text(),
            QStringLiteral("「联调」→「联合调试」"));
  EXPECT_TRUE(page->fromField()->text().isEmpty());
  EXPECT_TRUE(page->toField()->text().isEmpty());
  saveShot(*prompt, QStringLiteral("vocabulary-apply-prompt"));
  prompt->laterButton()->click();
  // The prompt goes only after the page has acted on its answer.
  EXPECT_TRUE(eventually([&] { return page->findChild<ApplyRulePrompt*>() == nullptr; }));
  EXPECT_EQ(page->findChild<SyncPreviewSheet*>(), nullptr);
  EXPECT_EQ(page->syncRequest(), std::nullopt);
  settle(*page);
  EXPECT_EQ(ruleRows(*page, false), QStringList{QStringLiteral("联调→联合调试")});

  // Letter case alone makes a valid rule.
  page->fromField()->setText(QStringLiteral("api"));
  page->toField()->setText(QStringLiteral("API"));
  page->addRuleButton()->click();
  prompt = shown<ApplyRulePrompt>(*page);
  ASSERT_NE(prompt, nullptr);
  prompt->laterButton()->click();
}

// "预览替换" closes the prompt first, then the sync preview opens for the project's meetings,
// newest first, and confirming it replaces the text in the transcript.
TEST_F(VocabularyPageTest, previewingANewRuleReplacesItInTheTranscripts) {
  loadMeetings();
  auto page = openPage();
  page->fromField()->setText(QStringLiteral("联调"));
  page->toField()->setText(QStringLiteral("联合调试"));
  page->addRuleButton()->click();
  const QPointer<ApplyRulePrompt> prompt = shown<ApplyRulePrompt>(*page);
  ASSERT_NE(prompt, nullptr);
  prompt->previewButton()->click();
  EXPECT_FALSE(prompt->isVisible());
  // Not before the prompt has closed.
  EXPECT_EQ(page->findChild<SyncPreviewSheet*>(), nullptr);

  auto* sheet = shown<SyncPreviewSheet>(*page);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(prompt.isNull() || !prompt->isVisible());
  EXPECT_EQ(sheet->request().meetingIDs, (QStringList{m_home.interview.id, m_home.weekly.id}));
  ASSERT_EQ(sheet->request().options.size(), 1);
  EXPECT_EQ(sheet->request().options.front().label, QStringLiteral("联调 → 联合调试"));
  // The list of meetings is framed apart from the sheet (on dark at 1.06:1 once).
  expectFramedApartFromWhatSurroundsIt(*sheet->findChild<QWidget*>(QStringLiteral("meetingList")));
  saveShot(*sheet, QStringLiteral("vocabulary-sync-preview"));
  sheet->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
  EXPECT_TRUE(eventually([&] { return transcriptOf(m_home.weekly.id).contains(QStringLiteral("开始联合调试")); }));
  EXPECT_FALSE(transcriptOf(m_home.weekly.id).contains(QStringLiteral("开始联调。")));
  EXPECT_TRUE(eventually([&] { return page->syncRequest() == std::nullopt; }));
}

// Scopes: switching "通用" off for a global rule files it under this project (and no longer in
// another project's global section); "改为仅本项目" does the same for a hotword; "设为通用" for a
// project hotword that repeats a global one leaves only the global one. A switched-off rule can
// still be applied; a project without meetings has none to apply to.
TEST_F(VocabularyPageTest, scopeChangesMoveEntriesBetweenSections) {
  const ProjectRecord other = database().createProject(QStringLiteral("空项目"), QString(), now());
  const CorrectionRuleRecord rule = database().createCorrectionRule(
      std::nullopt, QStringLiteral("上线"), QStringLiteral("发布"), true, std::nullopt, now());
  const HotwordRecord global = database().createHotword(
      std::nullopt, HotwordCategory::terms, QStringLiteral("联调"), true, std::nullopt, now());
  (void)database().createHotword(m_home.project.id, HotwordCategory::terms, QStringLiteral("联调"),
                                 false, std::nullopt, now());
  auto page = openPage();
  saveShot(*page, QStringLiteral("vocabulary-page-entries"));
  auto otherPage = openPage(other.id);
  EXPECT_EQ(ruleRows(*otherPage, true), QStringList{QStringLiteral("上线→发布")});

  CorrectionRuleRow* row = ruleRow(*page, QStringLiteral("上线"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->globalSwitch()->isChecked());
  row->globalSwitch()->click();
  settle(*page);
  EXPECT_EQ(ruleRows(*page, false), QStringList{QStringLiteral("上线→发布")});
  EXPECT_EQ(ruleRows(*page, true), QStringList{});
  settle(*otherPage, database(), other.id);
  EXPECT_EQ(ruleRows(*otherPage, true), QStringList{});

  // Switched off, the rule still goes to the sync preview.
  row = ruleRow(*page, QStringLiteral("上线"));
  ASSERT_NE(row, nullptr);
  row->enabledSwitch()->click();
  settle(*page);
  row = ruleRow(*page, QStringLiteral("上线"));
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->rule().enabled);
  row->applyButton()->click();
  auto* sheet = shown<SyncPreviewSheet>(*page);
  ASSERT_NE(sheet, nullptr);
  sheet->reject();

  // "设为通用" on the project's 联调 repeats the global one: only that one remains.
  HotwordGroupRow* projectGroup = nullptr;
  for (HotwordGroupRow* group : page->findChildren<HotwordGroupRow*>())
    if (!group->hotwords().first().isGlobal)
      projectGroup = group;
  ASSERT_NE(projectGroup, nullptr);
  std::unique_ptr<QMenu> menu(projectGroup->menuFor(projectGroup->hotwords().first().id));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("设为通用"));
  menu->actions().first()->trigger();
  settle(*page);
  EXPECT_EQ(hotwordGroups(*page, false), QStringList{});
  EXPECT_EQ(hotwordGroups(*page, true), QStringList{QStringLiteral("术语:联调")});

  // "改为仅本项目" on the global one makes it this project's.
  HotwordGroupRow* globalGroup = page->findChildren<HotwordGroupRow*>().constLast();
  menu.reset(globalGroup->menuFor(global.id));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("改为仅本项目"));
  menu->actions().first()->trigger();
  settle(*page);
  EXPECT_EQ(hotwordGroups(*page, false), QStringList{QStringLiteral("术语:联调")});
  EXPECT_EQ(hotwordGroups(*page, true), QStringList{});

  // The empty project: its own rule has no meeting to go to.
  model().setErrorMessage(std::nullopt);
  otherPage->fromField()->setText(QStringLiteral("甲"));
  otherPage->toField()->setText(QStringLiteral("乙"));
  otherPage->addRuleButton()->click();
  auto* prompt = shown<ApplyRulePrompt>(*otherPage);
  ASSERT_NE(prompt, nullptr);
  prompt->previewButton()->click();
  EXPECT_TRUE(eventually([&] { return error() == QStringLiteral("没有可应用的会议"); }));
  EXPECT_EQ(otherPage->findChild<SyncPreviewSheet*>(), nullptr);
}

// Deleting asks first: "删除？" with the entry's quoted name; cancelled, nothing goes;
// confirmed, the rule or the hotword goes.
TEST_F(VocabularyPageTest, deletingAsksFirst) {
  const HotwordRecord hotword = seedRuleAndHotword();
  auto page = openPage();
  settle(*page);
  const struct {
    const char* what;
    std::function<void()> ask;
    QString button;
    std::function<bool()> gone;
  } entries[] = {
      {"rule",
       [&] {
         CorrectionRuleRow* row = ruleRow(*page, QStringLiteral("上线"));
         ASSERT_NE(row, nullptr);
         row->deleteButton()->click();
       },
       QStringLiteral("删除「上线」→「发布」"), [&] { return ruleRows(*page, false).isEmpty(); }},
      {"hotword",
       [&] {
         HotwordGroupRow* group = page->findChild<HotwordGroupRow*>();
         ASSERT_NE(group, nullptr);
         std::unique_ptr<QMenu> menu(group->menuFor(hotword.id));
         ASSERT_NE(menu, nullptr);
         ASSERT_EQ(menu->actions().last()->text(), QStringLiteral("删除"));
         menu->actions().last()->trigger();
       },
       QStringLiteral("删除「联调」"), [&] { return hotwordGroups(*page, false).isEmpty(); }},
  };
  for (const auto& entry : entries) {
    for (const bool confirm : {false, true}) {
      SCOPED_TRACE(std::string(entry.what) + (confirm ? ", confirmed" : ", cancelled"));
      entry.ask();
      auto* box = shown<QMessageBox>(*page, QStringLiteral("deleteVocabularyConfirmation"));
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), QStringLiteral("删除？"));
      auto* remove = box->findChild<QPushButton*>(QStringLiteral("confirmDelete"));
      EXPECT_EQ(remove->text(), entry.button);
      ASSERT_TRUE(page->deleting().has_value());
      if (confirm)
        remove->click();
      else
        box->reject();
      EXPECT_TRUE(eventually([&] { return !page->deleting().has_value(); }));
      settle(*page);
      EXPECT_EQ(entry.gone(), confirm);
    }
  }
  EXPECT_EQ(error(), std::nullopt);
}

// A global rule is offered to every project's meetings, not only to those of the page's
// project.
TEST_F(VocabularyPageTest, aGlobalRuleGoesToTheMeetingsOfEveryProject) {
  (void)database().createCorrectionRule(std::nullopt, QStringLiteral("上线"),
                                        QStringLiteral("发布"), true, std::nullopt, now());
  auto page = openPage();
  settle(*page);
  CorrectionRuleRow* row = ruleRow(*page, QStringLiteral("上线"));
  ASSERT_NE(row, nullptr);
  row->applyButton()->click();
  auto* sheet = shown<SyncPreviewSheet>(*page);
  ASSERT_NE(sheet, nullptr);
  QStringList offered = sheet->request().meetingIDs;
  offered.sort();
  QStringList every{m_home.weekly.id, m_home.interview.id, m_home.budget.id};
  every.sort();
  EXPECT_EQ(offered, every);
  sheet->reject();
}

// What the page says when the store fails it: each failure gives its own text, and what is
// shown goes back to what is stored.
TEST_F(VocabularyPageTest, storeFailuresSayWhatFailed) {
  const HotwordRecord hotword = seedRuleAndHotword();
  auto page = openPage();
  settle(*page);
  const auto refuse = [&](const char* table, const char* operation) {
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("CREATE TRIGGER refused BEFORE %1 ON %2 "
                                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                     .arg(QLatin1String(operation), QLatin1String(table)));
    });
  };
  const auto allow = [&] {
    database().write([](Transaction& tx) { tx.execute(QStringLiteral("DROP TRIGGER refused")); });
  };
  const auto hotwordMenu = [&] {
    HotwordGroupRow* group = page->findChild<HotwordGroupRow*>();
    return std::unique_ptr<QMenu>(group ? group->menuFor(hotword.id) : nullptr);
  };
  const struct {
    const char* what;
    std::function<void()> fail;
    std::function<void()> act;
    std::function<void()> restore;
    QString message;
  } cases[] = {
      {"adding a hotword", [&] { refuse("hotword", "INSERT"); },
       [&] { addHotword(*page, QStringLiteral("术语"), QStringLiteral("北极星")); }, allow,
       QStringLiteral("添加热词失败")},
      {"switching a rule off", [&] { refuse("correctionRule", "UPDATE"); },
       [&] { ruleRow(*page, QStringLiteral("上线"))->enabledSwitch()->click(); }, allow,
       QStringLiteral("保存失败")},
      {"making a hotword global", [&] { refuse("hotword", "UPDATE"); },
       [&] { hotwordMenu()->actions().first()->trigger(); }, allow, QStringLiteral("保存失败")},
      {"deleting a hotword", [&] { refuse("hotword", "UPDATE"); },
       [&] {
         hotwordMenu()->actions().last()->trigger();
         auto* box = shown<QMessageBox>(*page, QStringLiteral("deleteVocabularyConfirmation"));
         ASSERT_NE(box, nullptr);
         box->findChild<QPushButton*>(QStringLiteral("confirmDelete"))->click();
       },
       allow, QStringLiteral("删除失败")},
      {"looking up the meetings of a rule",
       [&] {
         database().write([](Transaction& tx) {
           tx.execute(QStringLiteral("ALTER TABLE meeting RENAME TO meetingAway"));
         });
       },
       [&] { ruleRow(*page, QStringLiteral("上线"))->applyButton()->click(); },
       [&] {
         database().write([](Transaction& tx) {
           tx.execute(QStringLiteral("ALTER TABLE meetingAway RENAME TO meeting"));
         });
       },
       QStringLiteral("读取会议失败")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model().setErrorMessage(std::nullopt);
    c.fail();
    c.act();
    EXPECT_TRUE(eventually([&] { return error().has_value(); }));
    EXPECT_EQ(error(), c.message);
    c.restore();
    settle(*page);
  }
  // Nothing changed, and the page shows it so.
  EXPECT_EQ(hotwordGroups(*page, false), QStringList{QStringLiteral("术语:联调")});
  EXPECT_EQ(hotwordGroups(*page, true), QStringList{});
  EXPECT_EQ(page->termField()->text(), QStringLiteral("北极星"));
  ASSERT_NE(ruleRow(*page, QStringLiteral("上线")), nullptr);
  EXPECT_TRUE(ruleRow(*page, QStringLiteral("上线"))->enabledSwitch()->isChecked());
  EXPECT_EQ(page->findChild<SyncPreviewSheet*>(), nullptr);

  // A library that can no longer be read keeps the last one shown.
  model().setErrorMessage(std::nullopt);
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE person SET aliases = 'not json' WHERE projectID = ?"),
               m_home.project.id);
  });
  EXPECT_TRUE(eventually([&] { return error().has_value(); }));
  EXPECT_EQ(error(), QStringLiteral("读取资料库失败"));
  EXPECT_EQ(hotwordGroups(*page, false), QStringList{QStringLiteral("术语:联调")});
}

// A hotword added on the page is part of the vocabulary hint that the transcription of the
// project's next chunk sends to a speech service that takes hotwords.
TEST_F(VocabularyPageTest, aNewHotwordReachesTheSpeechService) {
  TestHttpServer speech;
  speech.answer([](const TestHttpServer::Request&) { return true; },
                Reply::chatCompletion(QStringLiteral("北极星项目进展顺利")));
  const QString configID =
      database()
          .saveProviderConfig(std::nullopt, OpenAIChatAudioASR::descriptor(), std::nullopt,
                              QStringLiteral("对话式转写"),
                              {{QStringLiteral("endpoint"), speech.url().toString()},
                               {QStringLiteral("model"), QStringLiteral("qwen3-asr-flash")},
                               {QStringLiteral("contextMode"), toStored(ChatAudioContextMode::system)},
                               {QStringLiteral("apiKey"), QStringLiteral("sk-speech-views")}},
                              false, *m_credentials, now())
          .id;
  auto page = openPage();
  addHotword(*page, QStringLiteral("品牌"), QStringLiteral("北极星"));
  EXPECT_EQ(error(), std::nullopt);

  const StartedMeeting meeting = startMeeting(database(), now(), CaptureMode::micOnly, QStringLiteral("站会"));
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE meeting SET providerConfigID = ?, projectID = ?, useLibrary = 1 WHERE id = ?"),
               configID, m_home.project.id, meeting.id());
  });
  writeChunkFile(m_home.dataFolder(), addChunk(database(), meeting, 0, 0, 5), 5);
  (void)m_engine->queue().kick();
  ASSERT_TRUE(speech.waitForRequests(1, 20s));
  const QByteArray body = speech.requests().at(0).body;
  EXPECT_TRUE(QString::fromUtf8(body).contains(QStringLiteral("北极星"))) << body.left(600).toStdString();
}

} // namespace
} // namespace tov
