// The knowledge tab of a seeded meeting with the real knowledge runner, whose model is the
// loopback server: extraction, the groups, editing, bulk decisions with undo, the person
// card's decisions, and accepted corrections carried into the meeting's texts.

#include "ColloquayMac/Knowledge/CandidateRow.h"
#include "ColloquayMac/Knowledge/PersonCandidateCard.h"
#include "ColloquayMac/Knowledge/SedimentTab.h"
#include "ColloquayMac/Knowledge/SyncPreviewSheet.h"
#include "ColloquayMac/Model/CandidateText.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "TovCore/Knowledge/SedimentExtraction.h"
#include "TovEngine/SedimentRunner.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

// What the model finds in the weekly meeting's notes: two people (one of them the library's
// 张三 under an alias), two todos, a card, a hotword and a correction.
const char* extractionReply = R"({
  "people": [
    {"name": "李雷", "role": "设计师", "organization": "蓝海", "evidence": ["李雷说设计稿已交付"]},
    {"name": "老张", "aliases": ["张经理"], "evidence": ["老张负责发布计划"]}
  ],
  "todos": [
    {"task": "整理报价", "owner": "", "due": "周五", "sourceTime": "12:34"},
    {"task": "发布计划发到群里", "owner": "张三", "due": "", "subtasks": ["起草", "发群"]}
  ],
  "learningCards": [
    {"type": "观点", "title": "长期主义", "summary": "做时间的朋友", "holder": "张三"}
  ],
  "hotwords": {"terms": ["向量库"], "corrections": ["篮牙 => 蓝牙"]}
})";

class SedimentTabTest : public ModelOverLoopback {
protected:
  void SetUp() override {
    ModelOverLoopback::SetUp();
    // The weekly meeting says 篮牙 in its note and twice in its transcript.
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE segment SET text = text || '篮牙耳机' WHERE meetingID = ? "
                                "AND startMs < 60000"),
                 m_home.weekly.id);
    });
    (void)database().saveNoteVersion(
        {.meetingID = m_home.weekly.id, .source = NoteSource::automatic, .jobID = std::nullopt,
         .basedOnVersionID = std::nullopt, .form = NoteForm::synthesis,
         .detailLevel = DetailLevel::balanced, .modelName = QStringLiteral("m"),
         .body = QStringLiteral("## 纪要\n\n- 篮牙耳机下周到货。\n- 张三发布计划。"),
         .promptTemplateName = std::nullopt},
        now());
  }

  std::unique_ptr<SedimentTab> openTab(const QString& meetingID) {
    auto tab = std::make_unique<SedimentTab>(model(), meetingID,
                                             [this](std::chrono::milliseconds at) { m_jumps << at; });
    tab->resize(720, 640);
    tab->show();
    return tab;
  }

  static QString statusLine(const SedimentTab& tab) {
    return tab.findChild<QLabel*>(QStringLiteral("statusLine"))->text();
  }
  static QPushButton* button(const QWidget& parent, const char* name) {
    return parent.findChild<QPushButton*>(QString::fromLatin1(name));
  }
  static QList<CandidateRow*> rows(const SedimentTab& tab) {
    QList<CandidateRow*> shown;
    for (CandidateRow* row : tab.findChildren<CandidateRow*>())
      if (row->isVisibleTo(&tab))
        shown << row;
    std::sort(shown.begin(), shown.end(),
              [](const CandidateRow* a, const CandidateRow* b) { return a->y() < b->y(); });
    return shown;
  }
  static QList<PersonCandidateCard*> cards(const SedimentTab& tab) {
    QList<PersonCandidateCard*> shown;
    for (PersonCandidateCard* card : tab.findChildren<PersonCandidateCard*>())
      if (card->isVisibleTo(&tab))
        shown << card;
    std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    return shown;
  }
  // The shown row whose title starts with `text` (the store orders candidates by id).
  static CandidateRow* rowTitled(const SedimentTab& tab, const QString& text) {
    for (CandidateRow* row : rows(tab))
      if (row->findChild<QLabel*>(QStringLiteral("candidateTitle"))->text().startsWith(text))
        return row;
    ADD_FAILURE() << "no row " << text.toStdString();
    return nullptr;
  }
  static PersonCandidateCard* cardNamed(const SedimentTab& tab, const QString& name) {
    for (PersonCandidateCard* card : cards(tab))
      if (card->draft().name == name)
        return card;
    ADD_FAILURE() << "no card " << name.toStdString();
    return nullptr;
  }
  void pick(const SedimentTab& tab, ReviewGroup group) {
    button(tab, ("group_" + rawValue(group)).toLatin1().constData())->click();
  }

  // Extracts the weekly meeting through the tab's button and waits for the groups.
  void extract(SedimentTab& tab) {
    m_server.enqueue(Reply::chatCompletion(QString::fromUtf8(extractionReply)));
    button(tab, "headerButton")->click();
    ASSERT_TRUE(eventually([&] {
      return tab.state().status().kind == SedimentStatusKind::awaitingReview;
    }, 10s));
  }


  QList<std::chrono::milliseconds> m_jumps;
};

// With the runner busy with another meeting, the request waits: queued, then extracting,
// then the pending candidates by group.
TEST_F(SedimentTabTest, ExtractionGoesFromQueuedToExtractingToGroups) {
  (void)database().saveNoteVersion(
      {.meetingID = m_home.interview.id, .source = NoteSource::automatic, .jobID = std::nullopt,
       .basedOnVersionID = std::nullopt, .form = NoteForm::synthesis,
       .detailLevel = DetailLevel::balanced, .modelName = QStringLiteral("m"),
       .body = QStringLiteral("客户关心四月底上线。"), .promptTemplateName = std::nullopt},
      now());
  m_server.enqueue(Reply::stream().pause(800ms).delta(QStringLiteral("{\"people\":[]}"))
                       .finish(QStringLiteral("stop")).done());
  m_server.enqueue(Reply::chatCompletion(QString::fromUtf8(extractionReply)));
  ASSERT_EQ(runToEnd(m_engine->sediment().requestExtraction(m_home.interview.id)), std::nullopt);

  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  QStringList seen;
  const auto record = [&] {
    if (seen.isEmpty() || seen.last() != statusLine(*tab))
      seen << statusLine(*tab);
  };
  QObject::connect(tab.get(), &SedimentTab::sedimentDelivered, record);
  QObject::connect(tab.get(), &SedimentTab::extractionRequested, record);
  ASSERT_TRUE(eventually([&] { return statusLine(*tab) == QStringLiteral("还没有提取沉淀"); }));
  record();
  EXPECT_EQ(button(*tab, "headerButton")->text(), QStringLiteral("提取沉淀"));

  button(*tab, "headerButton")->click();
  ASSERT_TRUE(eventually([&] { return statusLine(*tab) == QStringLiteral("排队中…"); }));
  EXPECT_FALSE(button(*tab, "headerButton")->isEnabled());
  EXPECT_EQ(button(*tab, "headerButton")->text(), QStringLiteral("排队中…"));
  ASSERT_TRUE(eventually([&] {
    return tab->state().status().kind == SedimentStatusKind::awaitingReview;
  }, 10s));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("还没有提取沉淀"), QStringLiteral("排队中…"),
                               QStringLiteral("正在提取沉淀…"), QStringLiteral("还有 7 条待审阅")}));
  EXPECT_EQ(button(*tab, "headerButton")->text(), QStringLiteral("重新提取"));
  EXPECT_EQ(button(*tab, "group_person")->text(), QStringLiteral("人 2"));
  EXPECT_EQ(button(*tab, "group_todo")->text(), QStringLiteral("事 2"));
  EXPECT_EQ(button(*tab, "group_card")->text(), QStringLiteral("知 1"));
  EXPECT_EQ(button(*tab, "group_word")->text(), QStringLiteral("词 2"));
  EXPECT_EQ(cards(*tab).size(), 2);
  saveShot(*tab, QStringLiteral("knowledge-people"));

  pick(*tab, ReviewGroup::todo);
  // The picker marks the group shown, in either appearance.
  expectChosenSegmentStandsOut({button(*tab, "group_person"), button(*tab, "group_todo"),
                                button(*tab, "group_card"), button(*tab, "group_word")},
                               *button(*tab, "group_todo"));
  ASSERT_EQ(rows(*tab).size(), 2);
  CandidateRow* quote = rowTitled(*tab, QStringLiteral("整理报价"));
  CandidateRow* plan = rowTitled(*tab, QStringLiteral("发布计划"));
  ASSERT_TRUE(quote && plan);
  EXPECT_EQ(quote->findChild<QLabel*>(QStringLiteral("candidateTitle"))->text(),
            QStringLiteral("整理报价\u3000负责人 — · 截止 周五"));
  EXPECT_EQ(plan->findChild<QLabel*>(QStringLiteral("candidateTitle"))->text(),
            QStringLiteral("发布计划发到群里\u3000负责人 张三 · 截止 —"));
  QPushButton* link = quote->findChild<QPushButton*>(QStringLiteral("timeLink"));
  ASSERT_TRUE(link->isVisibleTo(tab.get()));
  link->click();
  EXPECT_EQ(m_jumps, QList<std::chrono::milliseconds>{754000ms});
  EXPECT_FALSE(plan->findChild<QPushButton*>(QStringLiteral("timeLink"))->isVisibleTo(tab.get()));
  plan->setExpanded(true);
  // Open or closed, a row's tick sits level with its summary and its arrow is drawn bare.
  QApplication::processEvents();
  for (CandidateRow* row : {quote, plan}) {
    SCOPED_TRACE(row->findChild<QLabel*>(QStringLiteral("candidateTitle"))->text().toStdString());
    const auto middle = [row](const QWidget* widget) {
      return widget->mapTo(row, widget->rect().center()).y();
    };
    EXPECT_NEAR(middle(row->findChild<QCheckBox*>(QStringLiteral("candidateCheck"))),
                middle(row->findChild<QLabel*>(QStringLiteral("candidateTitle"))), 1);
    expectDrawsBare(*row->findChild<QWidget*>(QStringLiteral("disclosure")));
  }
  saveShot(*tab, QStringLiteral("knowledge-todos"));
  pick(*tab, ReviewGroup::card);
  saveShot(*tab, QStringLiteral("knowledge-cards"));
  pick(*tab, ReviewGroup::word);
  saveShot(*tab, QStringLiteral("knowledge-words"));
}

// A field edited in a row changes the row's title, and accepting sends the edit: the two
// todos become library todos that the library query sees, and undo returns both candidates.
TEST_F(SedimentTabTest, EditedTodosAreAcceptedAndUndoReturnsThemToPending) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  pick(*tab, ReviewGroup::todo);
  CandidateRow* quote = rowTitled(*tab, QStringLiteral("整理报价"));
  ASSERT_NE(quote, nullptr);
  quote->setExpanded(true);
  auto* taskField = quote->findChild<LabeledTextField*>(QStringLiteral("事项"));
  ASSERT_NE(taskField, nullptr);
  auto* line = taskField->findChild<QLineEdit*>();
  line->selectAll();
  typeText(*line, QStringLiteral("整理新报价"));
  EXPECT_EQ(quote->findChild<QLabel*>(QStringLiteral("candidateTitle"))->text(),
            QStringLiteral("整理新报价\u3000负责人 — · 截止 周五"));

  QPushButton* accept = button(*tab, "acceptButton");
  EXPECT_EQ(accept->text(), QStringLiteral("加入待办（2）"));
  // The filled style of the main action, which the application's style draws.
  EXPECT_TRUE(isProminent(accept));
  EXPECT_FALSE(button(*tab, "ignoreUncheckedButton")->isEnabled());
  accept->click();
  ASSERT_TRUE(model().undoToast().has_value());
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已加入 2 条"));
  const auto libraryTasks = [&] {
    QStringList tasks;
    for (const TodoRecord& todo : database().fetchProjectLibrary(m_home.project.id).todos)
      tasks << todo.task;
    tasks.sort();
    return tasks;
  };
  EXPECT_EQ(libraryTasks(), (QStringList{QStringLiteral("发布计划发到群里"),
                                         QStringLiteral("把发布计划发到群里"),
                                         QStringLiteral("整理新报价")}));
  ASSERT_TRUE(eventually([&] { return tab->state().pendingCount(ReviewGroup::todo) == 0; }));
  EXPECT_EQ(tab->state().shownGroup(), ReviewGroup::person);

  model().undoToast()->undo();
  EXPECT_EQ(libraryTasks(), QStringList{QStringLiteral("把发布计划发到群里")});
  ASSERT_TRUE(eventually([&] { return tab->state().pendingCount(ReviewGroup::todo) == 2; }));
}

// Unticked rows are ignored with "忽略未选"; with none ticked the accept button shows 0.
TEST_F(SedimentTabTest, IgnoringUntickedRowsLeavesTheTickedOnesPending) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  pick(*tab, ReviewGroup::todo);
  CandidateRow* quote = rowTitled(*tab, QStringLiteral("整理报价"));
  CandidateRow* plan = rowTitled(*tab, QStringLiteral("发布计划"));
  ASSERT_TRUE(quote && plan);
  plan->findChild<QCheckBox*>(QStringLiteral("candidateCheck"))->click();
  EXPECT_EQ(button(*tab, "acceptButton")->text(), QStringLiteral("加入待办（1）"));
  quote->findChild<QCheckBox*>(QStringLiteral("candidateCheck"))->click();
  EXPECT_EQ(button(*tab, "acceptButton")->text(), QStringLiteral("加入待办（0）"));
  EXPECT_FALSE(button(*tab, "acceptButton")->isEnabled());
  quote->findChild<QCheckBox*>(QStringLiteral("candidateCheck"))->click();

  button(*tab, "ignoreUncheckedButton")->click();
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已忽略 1 条"));
  ASSERT_TRUE(eventually([&] { return tab->state().pendingCount(ReviewGroup::todo) == 1; }));
  const QList<SedimentCandidateRecord> left = tab->state().shownItems();
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(std::get<TodoCandidate>(left[0].payload.candidate).task, QStringLiteral("整理报价"));
}

// "全部忽略" ignores every person shown, says how many, and its undo brings them all back.
TEST_F(SedimentTabTest, IgnoringAllPeopleIsCountedAndUndone) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  pick(*tab, ReviewGroup::person);
  ASSERT_EQ(cards(*tab).size(), 2);
  button(*tab, "ignoreAllButton")->click();
  ASSERT_TRUE(model().undoToast().has_value());
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已忽略 2 位"));
  ASSERT_TRUE(eventually([&] { return tab->state().pendingCount(ReviewGroup::person) == 0; }));
  EXPECT_EQ(tab->state().pendingCount(ReviewGroup::todo), 2) << "other groups are untouched";
  EXPECT_EQ(database().fetchProjectLibrary(m_home.project.id).people.size(), 1)
      << "nobody was added to the library";

  model().undoToast()->undo();
  ASSERT_TRUE(eventually([&] { return tab->state().pendingCount(ReviewGroup::person) == 2; }));
  EXPECT_EQ(cards(*tab).size(), 2);
}

// A candidate without a match is kept as a new person mentioned in the meeting; one whose
// alias matches 张三 merges into 张三, adding its new alias.
TEST_F(SedimentTabTest, PersonCardsKeepANewPersonAndMergeAMatch) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  PersonCandidateCard* li = cardNamed(*tab, QStringLiteral("李雷"));
  PersonCandidateCard* zhang = cardNamed(*tab, QStringLiteral("老张"));
  ASSERT_TRUE(li && zhang);
  EXPECT_EQ(li->findChild<QLabel*>(QStringLiteral("personDetail"))->text(),
            QStringLiteral("设计师 · 蓝海"));
  EXPECT_EQ(li->findChild<QLabel*>(QStringLiteral("evidence"))->text(),
            QStringLiteral("依据：“李雷说设计稿已交付”"));
  EXPECT_EQ(li->findChild<QPushButton*>(QStringLiteral("mergeButton")), nullptr);
  EXPECT_EQ(zhang->findChild<QLabel*>(QStringLiteral("matchesLine"))->text(),
            QStringLiteral("可能是：张三（已有）"));
  QPushButton* mergeButton = zhang->findChild<QPushButton*>(QStringLiteral("mergeButton"));
  ASSERT_NE(mergeButton, nullptr);
  EXPECT_EQ(mergeButton->text(), QStringLiteral("并入张三"));

  li->findChild<QPushButton*>(QStringLiteral("keepButton"))->click();
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已加入人员库"));
  mergeButton->click();
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已并入张三"));

  const ProjectLibrary library = database().fetchProjectLibrary(m_home.project.id);
  QStringList names;
  for (const PersonRecord& person : library.people) {
    names << person.name;
    if (person.name == QStringLiteral("张三")) {
      EXPECT_TRUE(person.aliases.contains(QStringLiteral("张经理")));
    }
    if (person.name == QStringLiteral("李雷")) {
      EXPECT_EQ(person.role, QStringLiteral("设计师"));
      EXPECT_EQ(database().fetchPersonMeetingIDs(person.id), QStringList{m_home.weekly.id});
    }
  }
  EXPECT_EQ(names, (QStringList{QStringLiteral("张三"), QStringLiteral("李雷")}));
  ASSERT_TRUE(eventually([&] { return tab->state().pendingCount(ReviewGroup::person) == 0; }));
}

// A person card keeps 12 px inside its edge on both sides: its first button starts there on
// the left, and the text of "编辑", a link without a button's room, ends there on the right.
TEST_F(SedimentTabTest, APersonCardsEditLinkEndsAsFarInAsItsButtonsBegin) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  for (PersonCandidateCard* card : cards(*tab)) {
    const auto& first = namedChild<QWidget>(*card, card->findChild<QWidget*>(QStringLiteral("mergeButton"))
                                                       ? "mergeButton" : "keepButton");
    const auto& edit = namedChild<QPushButton>(*card, "editToggle");
    SCOPED_TRACE(edit.text().toStdString());
    EXPECT_EQ(first.mapTo(card, QPoint(0, 0)).x(), 12);
    const int textWidth = edit.fontMetrics().horizontalAdvance(edit.text());
    EXPECT_LE(edit.width(), textWidth + 2) << "the link's width is its text's";
    EXPECT_EQ(card->width() - edit.mapTo(card, QPoint(edit.width(), 0)).x(), 12);
  }
}

// Editing the name in edit mode and keeping sends the edit; an emptied name is refused with
// the card left in edit mode.
TEST_F(SedimentTabTest, APersonCardSendsItsEditsAndKeepsThemWhenRefused) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  PersonCandidateCard* li = cardNamed(*tab, QStringLiteral("李雷"));
  ASSERT_NE(li, nullptr);
  li->findChild<QPushButton*>(QStringLiteral("editToggle"))->click();
  ASSERT_TRUE(li->isEditing());
  auto* name = li->findChild<LabeledTextField*>(QStringLiteral("nameField"))->findChild<QLineEdit*>();
  name->clear();
  typeText(*name, QStringLiteral(" "));
  li->findChild<QPushButton*>(QStringLiteral("keepButton"))->click();
  ASSERT_TRUE(model().errorMessage().has_value());
  EXPECT_TRUE(model().errorMessage()->startsWith(QStringLiteral("操作失败：")));
  EXPECT_TRUE(li->isEditing());
  EXPECT_EQ(li->draft().name, QStringLiteral(" "));

  name->clear();
  typeText(*name, QStringLiteral("李蕾"));
  li->findChild<QPushButton*>(QStringLiteral("keepButton"))->click();
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已加入人员库"));
  QStringList names;
  for (const PersonRecord& person : database().fetchProjectLibrary(m_home.project.id).people)
    names << person.name;
  EXPECT_TRUE(names.contains(QStringLiteral("李蕾")));
}

// Minimising and restoring the window keeps what was typed on a person card and in an open
// row; showing another group and coming back loads the card from the extraction again.
TEST_F(SedimentTabTest, MinimisingKeepsTheEditsThatAnotherGroupDiscards) {
  QWidget window;
  auto* tab = new SedimentTab(model(), m_home.weekly.id, [](std::chrono::milliseconds) {}, &window);
  (new QVBoxLayout(&window))->addWidget(tab);
  window.resize(720, 640);
  window.show();
  extract(*tab);
  const QPointer<PersonCandidateCard> li = cardNamed(*tab, QStringLiteral("李雷"));
  ASSERT_NE(li, nullptr);
  li->findChild<QPushButton*>(QStringLiteral("editToggle"))->click();
  auto* name = li->findChild<LabeledTextField*>(QStringLiteral("nameField"))->findChild<QLineEdit*>();
  name->selectAll();
  typeText(*name, QStringLiteral("李蕾"));

  // The window comes back, and a person new in the project shows that the tab follows the
  // store again.
  int added = 0;
  const auto minimiseAndRestore = [&] {
    window.showMinimized();
    window.showNormal();
    const QString newcomer = QStringLiteral("新同事%1").arg(++added);
    (void)database().createPerson(m_home.project.id, newcomer, {}, {}, {}, {}, now());
    return eventually([&] {
      return tab->state().sediment &&
             std::any_of(tab->state().sediment->people.begin(), tab->state().sediment->people.end(),
                         [&](const PersonRecord& person) { return person.name == newcomer; });
    });
  };
  ASSERT_TRUE(minimiseAndRestore());
  ASSERT_TRUE(li) << "the card was made anew";
  EXPECT_TRUE(li->isVisible());
  EXPECT_TRUE(li->isEditing());
  EXPECT_EQ(li->draft().name, QStringLiteral("李蕾"));
  EXPECT_EQ(name->text(), QStringLiteral("李蕾"));

  pick(*tab, ReviewGroup::todo);
  const QPointer<CandidateRow> quote = rowTitled(*tab, QStringLiteral("整理报价"));
  ASSERT_NE(quote, nullptr);
  quote->setExpanded(true);
  auto* task = quote->findChild<LabeledTextField*>(QStringLiteral("事项"))->findChild<QLineEdit*>();
  task->selectAll();
  typeText(*task, QStringLiteral("整理新报价"));
  ASSERT_TRUE(minimiseAndRestore());
  ASSERT_TRUE(quote) << "the row was made anew";
  EXPECT_TRUE(quote->isExpanded());
  EXPECT_EQ(task->text(), QStringLiteral("整理新报价"));

  pick(*tab, ReviewGroup::person);
  PersonCandidateCard* reloaded = cardNamed(*tab, QStringLiteral("李雷"));
  ASSERT_NE(reloaded, nullptr);
  EXPECT_FALSE(reloaded->isEditing());
}

// An accepted correction opens the sheet over the project's meetings; applying it rewrites
// the transcript and writes a correction note version, and the banner's undo restores both.
TEST_F(SedimentTabTest, AcceptedCorrectionsAreCarriedIntoTheMeetingsAndUndone) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  pick(*tab, ReviewGroup::word);
  EXPECT_EQ(button(*tab, "acceptButton")->text(), QStringLiteral("加入热词库（2）"));
  button(*tab, "acceptButton")->click();
  SyncPreviewSheet* sheet = tab->presentedSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(),
            QStringLiteral("把错误写法替换为正确写法"));
  QCheckBox* rule = sheet->findChild<QCheckBox*>(QStringLiteral("ruleOption"));
  EXPECT_EQ(rule->text(), QStringLiteral("篮牙 → 蓝牙"));
  EXPECT_TRUE(rule->isChecked());
  const QList<QWidget*> meetings = sheet->findChildren<QWidget*>(QStringLiteral("meetingRow"));
  ASSERT_EQ(meetings.size(), 1);
  EXPECT_EQ(meetings[0]->findChild<QLabel*>(QStringLiteral("hitSummary"))->text(),
            QStringLiteral("纪要 1 处 · 转写 2 处"));
  QPushButton* confirm = sheet->findChild<QPushButton*>(QStringLiteral("confirmButton"));
  EXPECT_EQ(confirm->text(), QStringLiteral("替换（1 场会议）"));
  // The list of meetings is framed apart from the sheet (on dark at 1.06:1 once).
  expectFramedApartFromWhatSurroundsIt(*sheet->findChild<QWidget*>(QStringLiteral("meetingList")));
  saveShot(*sheet, QStringLiteral("sync-preview-sheet"));
  // The meeting's count and "查看" start under its title, beside its check box.
  const auto& meetingCheck = namedChild<QCheckBox>(*meetings[0], "meetingCheck");
  expectStartsUnderTheText(meetingCheck, namedChild<QLabel>(*meetings[0], "hitSummary"));
  expectStartsUnderTheText(meetingCheck, namedChild<QWidget>(*meetings[0], "showChanges"));
  // "查看" opens the meeting's changes; its arrow is bare closed and open.
  auto* changes = meetings[0]->findChild<QAbstractButton*>(QStringLiteral("showChanges"));
  ASSERT_NE(changes, nullptr);
  expectDrawsBare(*changes);
  changes->click();
  EXPECT_TRUE(meetings[0]->findChild<QWidget*>(QStringLiteral("changes"))->isVisible());
  QApplication::processEvents();
  expectDrawsBare(*changes);

  const auto transcript = [&] { return transcriptOf(m_home.weekly.id, u'|'); };
  const QString before = transcript();
  confirm->click();
  ASSERT_TRUE(eventually([&] { return tab->presentedSheet() == nullptr; }));
  EXPECT_TRUE(tab->correctionRequests().isEmpty());
  ASSERT_TRUE(eventually([&] {
    return model().undoToast() && model().undoToast()->message == QStringLiteral("已更新 1 场会议");
  }));
  EXPECT_EQ(transcript().count(QStringLiteral("蓝牙")), 2);
  EXPECT_FALSE(transcript().contains(QStringLiteral("篮牙")));
  const std::optional<NoteVersionRecord> note = database().fetchCurrentNoteVersion(m_home.weekly.id);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->source, NoteSource::correction);
  EXPECT_TRUE(note->body.contains(QStringLiteral("蓝牙耳机")));

  model().undoToast()->undo();  // taken back on a worker thread, the notes after the transcript
  ASSERT_TRUE(eventually([&] {
    return database().fetchCurrentNoteVersion(m_home.weekly.id)->body.contains(
        QStringLiteral("篮牙耳机"));
  }));
  EXPECT_EQ(transcript(), before);
}

// The sheet rewrites only the meetings left ticked: a meeting unticked keeps its text.
TEST_F(SedimentTabTest, AMeetingUntickedInTheSheetKeepsItsText) {
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE segment SET text = text || '篮牙音箱' WHERE meetingID = ?"),
               m_home.interview.id);
  });
  const QString interviewBefore = transcriptOf(m_home.interview.id, u'|');
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  pick(*tab, ReviewGroup::word);
  button(*tab, "acceptButton")->click();
  SyncPreviewSheet* sheet = tab->presentedSheet();
  ASSERT_NE(sheet, nullptr);
  const QList<QWidget*> meetings = sheet->findChildren<QWidget*>(QStringLiteral("meetingRow"));
  ASSERT_EQ(meetings.size(), 2);
  for (QWidget* row : meetings)
    if (row->property("meetingID").toString() == m_home.interview.id)
      row->findChild<QCheckBox*>(QStringLiteral("meetingCheck"))->click();
  QPushButton* confirm = sheet->findChild<QPushButton*>(QStringLiteral("confirmButton"));
  EXPECT_EQ(confirm->text(), QStringLiteral("替换（1 场会议）"));
  confirm->click();
  ASSERT_TRUE(eventually([&] {
    return model().undoToast() && model().undoToast()->message == QStringLiteral("已更新 1 场会议");
  }));
  EXPECT_FALSE(transcriptOf(m_home.weekly.id, u'|').contains(QStringLiteral("篮牙")));
  EXPECT_EQ(transcriptOf(m_home.interview.id, u'|'), interviewBefore);
}

// Accepting hotwords only presents no sheet.
TEST_F(SedimentTabTest, AcceptingOnlyAHotwordPresentsNoSheet) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  extract(*tab);
  pick(*tab, ReviewGroup::word);
  CandidateRow* correction = rowTitled(*tab, QStringLiteral("篮牙 → 蓝牙"));
  ASSERT_NE(correction, nullptr);
  correction->findChild<QCheckBox*>(QStringLiteral("candidateCheck"))->click();
  button(*tab, "acceptButton")->click();
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已加入 1 条"));
  EXPECT_EQ(tab->presentedSheet(), nullptr);
}

// Without a configured model the request is refused with the runner's message.
TEST_F(SedimentTabTest, ARefusedRequestShowsTheRunnersMessage) {
  database().write([](Transaction& tx) { tx.execute(QStringLiteral("DELETE FROM providerConfig")); });
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  ASSERT_TRUE(eventually([&] { return statusLine(*tab) == QStringLiteral("还没有提取沉淀"); }));
  bool answered = false;
  QObject::connect(tab.get(), &SedimentTab::extractionRequested, [&] { answered = true; });
  button(*tab, "headerButton")->click();
  ASSERT_TRUE(eventually([&] { return answered; }));
  EXPECT_EQ(model().errorMessage(), QStringLiteral("未配置大模型服务，请在设置中添加"));
  EXPECT_EQ(statusLine(*tab), QStringLiteral("还没有提取沉淀"));

  // A meeting without notes offers no button at all.
  tab->setMeetingID(m_home.budget.id);
  ASSERT_TRUE(eventually([&] { return statusLine(*tab) == QStringLiteral("纪要生成后可提取沉淀"); }));
  EXPECT_FALSE(button(*tab, "headerButton")->isVisible());
}

// Without candidates to review the header row is all the tab shows, and it stays at the top
// of the tab instead of floating into the middle of the empty space.
TEST_F(SedimentTabTest, TheLoneHeaderRowStaysAtTheTop) {
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  const struct {
    QString meetingID;
    QString status;
  } cases[] = {{m_home.weekly.id, QStringLiteral("还没有提取沉淀")},
               {m_home.budget.id, QStringLiteral("纪要生成后可提取沉淀")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    tab->setMeetingID(c.meetingID);
    ASSERT_TRUE(eventually([&] { return statusLine(*tab) == c.status; }));
    QApplication::processEvents();
    const auto* line = tab->findChild<QLabel*>(QStringLiteral("statusLine"));
    EXPECT_LT(line->mapTo(tab.get(), QPoint(0, line->height())).y(), tab->height() / 4);
  }
}

// The titles the tab shows for `group`, top to bottom.
QStringList shownTitles(const QList<CandidateRow*>& rows) {
  QStringList titles;
  for (const CandidateRow* row : rows)
    titles << row->findChild<QLabel*>(QStringLiteral("candidateTitle"))->text();
  return titles;
}

template <typename Candidate>
QStringList titlesOf(const QList<Candidate>& candidates) {
  QStringList titles;
  for (const Candidate& candidate : candidates)
    titles << candidateTitle(SedimentPayload{candidate});
  return titles;
}

template <typename Candidate>
QList<Candidate> reversed(QList<Candidate> list) {
  std::reverse(list.begin(), list.end());
  return list;
}

// The candidates of one extraction share their creation time; the tab lists them in the
// order the extraction found them, in every group and section, and a new extraction of the
// same suggestions in another order is listed in that order.
TEST_F(SedimentTabTest, CandidatesOfOneExtractionKeepTheExtractionsOrder) {
  const SedimentExtraction found{
      .people = {{.name = QStringLiteral("周一")}, {.name = QStringLiteral("吴二")},
                 {.name = QStringLiteral("郑三")}, {.name = QStringLiteral("王四")}},
      .todos = {{.task = QStringLiteral("订会议室")}, {.task = QStringLiteral("发周报")},
                {.task = QStringLiteral("约客户")}, {.task = QStringLiteral("改合同")},
                {.task = QStringLiteral("买投影仪")}},
      .cards = {{.title = QStringLiteral("复利")}, {.title = QStringLiteral("飞轮")},
                {.title = QStringLiteral("护城河")}},
      .hotwords = {{HotwordCategory::terms, QStringLiteral("向量库")},
                   {HotwordCategory::terms, QStringLiteral("召回率")},
                   {HotwordCategory::terms, QStringLiteral("分词器")},
                   {HotwordCategory::terms, QStringLiteral("嵌入")}},
      .corrections = {{QStringLiteral("篮牙"), QStringLiteral("蓝牙")},
                      {QStringLiteral("因特尔"), QStringLiteral("英特尔")},
                      {QStringLiteral("安桌"), QStringLiteral("安卓")}}};
  const SedimentExtraction backwards{.people = reversed(found.people),
                                     .todos = reversed(found.todos),
                                     .cards = reversed(found.cards),
                                     .hotwords = reversed(found.hotwords),
                                     .corrections = reversed(found.corrections)};
  std::unique_ptr<SedimentTab> tab = openTab(m_home.weekly.id);
  for (const SedimentExtraction* extraction : {&found, &backwards}) {
    SCOPED_TRACE(extraction == &found ? "as found" : "reversed");
    (void)database().saveSedimentCandidates(m_home.weekly.id, *extraction, now());
    const QStringList people = titlesOf(extraction->people);
    const auto names = [&] {
      QStringList shown;
      for (const PersonCandidateCard* card : cards(*tab))
        shown << card->draft().name;
      return shown;
    };
    // Both extractions hold the same people: only the new one's order ends the wait.
    EXPECT_TRUE(eventually([&] { return names() == people; }));
    EXPECT_EQ(names(), people);
    pick(*tab, ReviewGroup::todo);
    EXPECT_EQ(shownTitles(rows(*tab)), titlesOf(extraction->todos));
    pick(*tab, ReviewGroup::card);
    EXPECT_EQ(shownTitles(rows(*tab)), titlesOf(extraction->cards));
    pick(*tab, ReviewGroup::word);
    EXPECT_EQ(shownTitles(rows(*tab)),
              titlesOf(extraction->hotwords) + titlesOf(extraction->corrections));
    pick(*tab, ReviewGroup::person);
  }
}

} // namespace
} // namespace tov
