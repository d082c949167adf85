// The people page over a seeded home: merging and splitting people, and a rename carried
// into the meetings that mention the person.

#include "ColloquayMac/Knowledge/SyncPreviewSheet.h"
#include "ColloquayMac/Library/MergePersonSheet.h"
#include "ColloquayMac/Library/PeoplePage.h"
#include "ColloquayMac/Library/PersonDetail.h"
#include "ColloquayMac/Library/SplitPersonSheet.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/ColloquayMac/Views/ShownText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tov {
namespace {

using namespace tov::test;

class PeoplePageTest : public ModelOverLoopback {
protected:
  std::unique_ptr<PeoplePage> openPage() {
    return showLibraryPage(std::make_unique<PeoplePage>(model(), m_home.project.id));
  }
  PersonRecord personNamed(const QString& name) {
    for (const PersonRecord& person : database().fetchProjectLibrary(m_home.project.id).people)
      if (person.name == name)
        return person;
    ADD_FAILURE() << "no person " << name.toStdString();
    return {};
  }
  static QPushButton* child(const QWidget& parent, const char* name) {
    return parent.findChild<QPushButton*>(QString::fromLatin1(name));
  }
  // The page's sheet of that type, once it is open.
  template <typename Sheet>
  static Sheet* openSheet(const PeoplePage& page) {
    Sheet* found = nullptr;
    EXPECT_TRUE(eventually([&] {
      found = page.findChild<Sheet*>();
      return found && found->isVisible();
    }));
    return found;
  }
};

// 老王 (in the interview, owning a todo) merges into 张三: his meeting and his todo pass to
// 张三, his name becomes an alias, and the name sync is offered for the todo's owner text.
TEST_F(PeoplePageTest, AMergeMovesMentionsAndTodos) {
  const PersonRecord wang =
      database().createPerson(m_home.project.id, QStringLiteral("老王"), {}, {}, {}, {}, now());
  database().addPersonMention(wang.id, m_home.interview.id, MentionOrigin::manual, now());
  const TodoRecord todo = database().createTodo(m_home.project.id, QStringLiteral("确认排期"),
                                                QStringLiteral("老王"), {}, {}, {}, std::nullopt,
                                                {}, now());
  ASSERT_EQ(todo.ownerPersonID, wang.id);
  loadMeetings();
  std::unique_ptr<PeoplePage> page = openPage();
  const PersonRecord zhang = personNamed(QStringLiteral("张三"));
  page->select(zhang.id);
  ASSERT_NE(page->detail(), nullptr);
  saveShot(*page, QStringLiteral("people-page"));
  child(*page->detail(), "mergeButton")->click();

  auto* sheet = openSheet<MergePersonSheet>(*page);
  ASSERT_NE(sheet, nullptr);
  QPushButton* merge = child(*sheet, "confirmButton");
  EXPECT_FALSE(merge->isEnabled());
  auto* picker = sheet->findChild<QComboBox*>(QStringLiteral("mergeTarget"));
  EXPECT_EQ(picker->itemText(0), QStringLiteral("请选择"));
  picker->setCurrentIndex(picker->findText(QStringLiteral("老王")));
  ASSERT_TRUE(merge->isEnabled());
  merge->click();

  const PersonRecord kept = personNamed(QStringLiteral("张三"));
  EXPECT_TRUE(kept.aliases.contains(QStringLiteral("老王")));
  QStringList meetings = database().fetchPersonMeetingIDs(kept.id);
  meetings.sort();
  QStringList expected{m_home.weekly.id, m_home.interview.id};
  expected.sort();
  EXPECT_EQ(meetings, expected);
  for (const TodoRecord& t : database().fetchProjectLibrary(m_home.project.id).todos)
    if (t.id == todo.id) {
      EXPECT_EQ(t.ownerPersonID, kept.id);
    }
  // The offer of the name change follows once the merge sheet has closed.
  SyncPreviewSheet* sync = openSheet<SyncPreviewSheet>(*page);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->request().options.front().label, QStringLiteral("老王（原名）"));
  EXPECT_EQ(sync->state().libraryHits, 1);
}

// A split or merge the store refuses says so in the model's alert and leaves its sheet open
// with the choices made, so pressing again retries them. Keeping the other person absorbs the
// one the sheet was opened for.
TEST_F(PeoplePageTest, RefusalsKeepTheSheetsAndAMergeCanKeepTheOtherPerson) {
  const PersonRecord wang =
      database().createPerson(m_home.project.id, QStringLiteral("老王"), {}, {}, {}, {}, now());
  const PersonRecord li =
      database().createPerson(m_home.project.id, QStringLiteral("小李"), {}, {}, {}, {}, now());
  database().createPerson(m_home.project.id, QStringLiteral("小赵"), {}, {}, {}, {}, now());
  loadMeetings();
  std::unique_ptr<PeoplePage> page = openPage();

  // A refused split: the store's write fails.
  page->select(li.id);
  ASSERT_NE(page->detail(), nullptr);
  child(*page->detail(), "splitButton")->click();
  QPointer<SplitPersonSheet> split = openSheet<SplitPersonSheet>(*page);
  ASSERT_NE(split, nullptr);
  auto* name = split->findChild<LabeledTextField*>(QStringLiteral("newNameField"))->findChild<QLineEdit*>();
  typeText(*name, QStringLiteral("李小二"));
  database().write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseSplits BEFORE INSERT ON person "
                              "BEGIN SELECT RAISE(ABORT, 'no'); END"));
  });
  model().setErrorMessage(std::nullopt);
  child(*split, "confirmButton")->click();
  ASSERT_TRUE(eventually([&] { return model().errorMessage().has_value(); }));
  EXPECT_EQ(model().errorMessage(), QStringLiteral("拆分失败"));
  ASSERT_TRUE(split && split->isVisible());
  EXPECT_EQ(name->text(), QStringLiteral("李小二"));
  database().write([](Transaction& tx) { tx.execute(QStringLiteral("DROP TRIGGER refuseSplits")); });
  split->reject();
  ASSERT_TRUE(eventually([&] { return !split || !split->isVisible(); }));

  // A refused merge: the store's write fails.
  const PersonRecord zhang = personNamed(QStringLiteral("张三"));
  page->select(zhang.id);
  ASSERT_NE(page->detail(), nullptr);
  child(*page->detail(), "mergeButton")->click();
  QPointer<MergePersonSheet> sheet = openSheet<MergePersonSheet>(*page);
  ASSERT_NE(sheet, nullptr);
  auto* picker = sheet->findChild<QComboBox*>(QStringLiteral("mergeTarget"));
  picker->setCurrentIndex(picker->findText(QStringLiteral("小赵")));
  database().write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseMerges BEFORE UPDATE ON person "
                              "BEGIN SELECT RAISE(ABORT, 'no'); END"));
  });
  model().setErrorMessage(std::nullopt);
  child(*sheet, "confirmButton")->click();
  ASSERT_TRUE(eventually([&] { return model().errorMessage().has_value(); }));
  EXPECT_EQ(model().errorMessage(), QStringLiteral("合并失败"));
  ASSERT_TRUE(sheet && sheet->isVisible());
  EXPECT_EQ(picker->currentText(), QStringLiteral("小赵"));

  database().write([](Transaction& tx) { tx.execute(QStringLiteral("DROP TRIGGER refuseMerges")); });

  // Keeping the other: 老王 stays, 张三 becomes his alias and leaves the library.
  picker->setCurrentIndex(picker->findText(QStringLiteral("老王")));
  sheet->findChild<QRadioButton*>(QStringLiteral("keepOther"))->click();
  child(*sheet, "confirmButton")->click();
  ASSERT_TRUE(eventually([&] { return !sheet || !sheet->isVisible(); }));
  QStringList names;
  for (const PersonRecord& person : database().fetchProjectLibrary(m_home.project.id).people)
    names << person.name;
  EXPECT_FALSE(names.contains(QStringLiteral("张三"))) << names.join(u',').toStdString();
  const PersonRecord kept = personNamed(QStringLiteral("老王"));
  EXPECT_EQ(kept.id, wang.id);
  EXPECT_TRUE(kept.aliases.contains(QStringLiteral("张三")));
}

// The person's meetings are links that read as such on a light and on a dark window.
TEST_F(PeoplePageTest, MeetingLinksTakeTheLinkColourOfTheAppearance) {
  std::unique_ptr<PeoplePage> page = openPage();
  page->select(personNamed(QStringLiteral("张三")).id);
  ASSERT_NE(page->detail(), nullptr);
  auto* link = page->detail()->findChild<QPushButton*>(QStringLiteral("meetingLink"));
  ASSERT_NE(link, nullptr);
  ASSERT_FALSE(link->text().isEmpty());
  expectTextInLinkColour(*link);
}

// The ticked meeting goes to the new person, and the alert names it for checking.
TEST_F(PeoplePageTest, ASplitMovesTheTickedMeetingAndReportsIt) {
  const PersonRecord zhang = personNamed(QStringLiteral("张三"));
  database().addPersonMention(zhang.id, m_home.interview.id, MentionOrigin::manual, now());
  loadMeetings();
  std::unique_ptr<PeoplePage> page = openPage();
  page->select(zhang.id);
  ASSERT_EQ(page->detail()->meetingIDs().size(), 2);
  child(*page->detail(), "splitButton")->click();
  auto* sheet = openSheet<SplitPersonSheet>(*page);
  ASSERT_NE(sheet, nullptr);
  QPushButton* split = child(*sheet, "confirmButton");
  auto* name = sheet->findChild<LabeledTextField*>(QStringLiteral("newNameField"))
                   ->findChild<QLineEdit*>();
  typeText(*name, QStringLiteral("  "));
  EXPECT_FALSE(split->isEnabled());
  typeText(*name, QStringLiteral("张小三"));
  ASSERT_TRUE(split->isEnabled());
  for (QCheckBox* box : sheet->findChildren<QCheckBox*>(QStringLiteral("meetingToggle")))
    if (box->text() == m_home.weekly.title)
      box->click();
  for (QCheckBox* box : sheet->findChildren<QCheckBox*>(QStringLiteral("aliasToggle")))
    if (box->text() == QStringLiteral("老张"))
      box->click();
  saveShot(*sheet, QStringLiteral("split-person-sheet"));
  split->click();

  QMessageBox* alert = nullptr;
  ASSERT_TRUE(eventually([&] {
    alert = page->findChild<QMessageBox*>(QStringLiteral("splitFinishedAlert"));
    return alert && alert->isVisible();
  }));
  EXPECT_EQ(alert->text(), QStringLiteral("拆分完成"));
  EXPECT_EQ(alert->informativeText(),
            QStringLiteral("以下会议里的称呼可能需要逐场核对：\n") + m_home.weekly.title);
  const PersonRecord created = personNamed(QStringLiteral("张小三"));
  EXPECT_EQ(created.aliases, QStringList{QStringLiteral("老张")});
  EXPECT_EQ(database().fetchPersonMeetingIDs(created.id), QStringList{m_home.weekly.id});
  EXPECT_EQ(database().fetchPersonMeetingIDs(zhang.id), QStringList{m_home.interview.id});
  EXPECT_EQ(personNamed(QStringLiteral("张三")).aliases, QStringList{QStringLiteral("张总")});
}

// Renaming a person mentioned in two meetings offers both; applying rewrites their notes.
TEST_F(PeoplePageTest, ARenameIsCarriedIntoTheNotesOfBothMeetings) {
  const PersonRecord zhang = personNamed(QStringLiteral("张三"));
  database().addPersonMention(zhang.id, m_home.interview.id, MentionOrigin::manual, now());
  (void)database().saveNoteVersion(
      {.meetingID = m_home.interview.id, .source = NoteSource::automatic, .jobID = std::nullopt,
       .basedOnVersionID = std::nullopt, .form = NoteForm::synthesis,
       .detailLevel = DetailLevel::balanced, .modelName = QStringLiteral("m"),
       .body = QStringLiteral("张三答应下周给排期。"), .promptTemplateName = std::nullopt},
      now());
  loadMeetings();
  std::unique_ptr<PeoplePage> page = openPage();
  page->select(zhang.id);
  PersonDetail* detail = page->detail();
  auto* name = detail->findChild<LabeledTextField*>(QStringLiteral("nameField"))
                   ->findChild<QLineEdit*>();
  name->selectAll();
  typeText(*name, QStringLiteral("张叁"));
  QPushButton* save = child(*detail, "saveButton");
  ASSERT_TRUE(save->isEnabled());
  save->click();

  SyncPreviewSheet* sync = openSheet<SyncPreviewSheet>(*page);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->findChildren<QWidget*>(QStringLiteral("meetingRow")).size(), 2);
  // The list of meetings is framed apart from the sheet (on dark at 1.06:1 once).
  expectFramedApartFromWhatSurroundsIt(*sync->findChild<QWidget*>(QStringLiteral("meetingList")));
  saveShot(*sync, QStringLiteral("rename-sync-sheet"));
  // Each meeting's count and "查看" start under its title, beside its check box.
  for (const QWidget* row : sync->findChildren<QWidget*>(QStringLiteral("meetingRow"))) {
    const auto& check = namedChild<QCheckBox>(*row, "meetingCheck");
    expectStartsUnderTheText(check, namedChild<QLabel>(*row, "hitSummary"));
    expectStartsUnderTheText(check, namedChild<QWidget>(*row, "showChanges"));
  }
  child(*sync, "confirmButton")->click();
  ASSERT_TRUE(eventually([&] {
    return model().undoToast() && model().undoToast()->message == QStringLiteral("已更新 2 场会议");
  }));
  for (const MeetingRecord& meeting : {m_home.weekly, m_home.interview}) {
    SCOPED_TRACE(meeting.title.toStdString());
    const QString body = database().fetchCurrentNoteVersion(meeting.id)->body;
    EXPECT_TRUE(body.contains(QStringLiteral("张叁")));
    EXPECT_FALSE(body.contains(QStringLiteral("张三")));
  }
  const PersonRecord renamed = personNamed(QStringLiteral("张叁"));
  EXPECT_EQ(renamed.aliases.last(), QStringLiteral("张三"));
}

// A search hides rows but never the selected person's detail; a new person is selected.
TEST_F(PeoplePageTest, SearchAndCreationKeepTheDetailOfTheSelection) {
  std::unique_ptr<PeoplePage> page = openPage();
  EXPECT_EQ(page->list()->model()->rowCount(), 1);
  page->setQuery(QStringLiteral("  产品 "));
  EXPECT_EQ(page->list()->model()->rowCount(), 1);  // the role matches
  page->setQuery(QStringLiteral("没有这个人"));
  EXPECT_EQ(page->list()->model()->rowCount(), 0);
  child(*page, "newButton")->click();
  ASSERT_TRUE(eventually([&] { return page->detail() != nullptr; }));
  EXPECT_EQ(page->detail()->editor().person.name, QStringLiteral("新人员"));
  EXPECT_EQ(page->list()->model()->rowCount(), 0);
}

// A change of the open person made elsewhere shows at once while nothing is typed; once
// something is typed, a later change keeps the typing: "保存" stays on and stores it.
TEST_F(PeoplePageTest, AnUpdateOfTheOpenPersonKeepsItsEdits) {
  std::unique_ptr<PeoplePage> page = openPage();
  const QString id = personNamed(QStringLiteral("张三")).id;
  page->select(id);
  PersonDetail* detail = page->detail();
  ASSERT_NE(detail, nullptr);
  const auto line = [&](const char* name) {
    return detail->findChild<LabeledTextField*>(QString::fromLatin1(name))->findChild<QLineEdit*>();
  };
  QPushButton* save = child(*detail, "saveButton");

  PersonRecord elsewhere = personNamed(QStringLiteral("张三"));
  elsewhere.role = QStringLiteral("架构师");
  database().updatePerson(elsewhere, now());
  ASSERT_TRUE(eventually([&] { return line("roleField")->text() == elsewhere.role; }));
  EXPECT_FALSE(save->isEnabled());

  QLineEdit* organization = line("organizationField");
  organization->selectAll();
  typeText(*organization, QStringLiteral("蓝海科技"));
  elsewhere = personNamed(QStringLiteral("张三"));
  elsewhere.note = QStringLiteral("别处改过的备注");
  database().updatePerson(elsewhere, now());
  ASSERT_TRUE(eventually([&] { return detail->editor().person.note == elsewhere.note; }));
  EXPECT_EQ(organization->text(), QStringLiteral("蓝海科技"));
  ASSERT_TRUE(save->isEnabled());
  save->click();
  EXPECT_EQ(personNamed(QStringLiteral("张三")).organization, QStringLiteral("蓝海科技"));
}

// Return in a field of the person's detail saves it, as "保存" does.
TEST_F(PeoplePageTest, ReturnSavesThePerson) {
  std::unique_ptr<PeoplePage> page = openPage();
  const PersonRecord zhang = personNamed(QStringLiteral("张三"));
  page->select(zhang.id);
  PersonDetail* detail = page->detail();
  ASSERT_NE(detail, nullptr);
  page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  auto* organization = detail->findChild<LabeledTextField*>(QStringLiteral("organizationField"))
                           ->findChild<QLineEdit*>();
  organization->setFocus();
  organization->selectAll();
  typeText(*organization, QStringLiteral("蓝海科技"));
  QTest::keyClick(organization, Qt::Key_Return);
  EXPECT_EQ(personNamed(QStringLiteral("张三")).organization, QStringLiteral("蓝海科技"));
  EXPECT_TRUE(eventually([&] { return !child(*detail, "saveButton")->isEnabled(); }));
}

// The confirmation's button names the person as typed: an "&" in the name is no shortcut.
TEST_F(PeoplePageTest, TheDeleteButtonNamesThePersonAsTyped) {
  const PersonRecord rd =
      database().createPerson(m_home.project.id, QStringLiteral("R&D 老王"), {}, {}, {}, {}, now());
  std::unique_ptr<PeoplePage> page = openPage();
  page->select(rd.id);
  ASSERT_NE(page->detail(), nullptr);
  child(*page->detail(), "deleteButton")->click();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(eventually([&] {
    box = page->findChild<QMessageBox*>(QStringLiteral("deletePersonConfirmation"));
    return box && box->isVisible();
  }));
  QPushButton* remove = child(*box, "confirmDelete");
  EXPECT_EQ(shownTitle(remove->text()), (ShownTitle{QStringLiteral("删除「R&D 老王」"), false}));
  remove->click();
  EXPECT_TRUE(eventually([&] {
    const QList<PersonRecord> people = database().fetchProjectLibrary(m_home.project.id).people;
    return std::none_of(people.begin(), people.end(),
                        [&](const PersonRecord& person) { return person.id == rd.id; });
  }));
}

// In the detail column of the smallest main window, the person's detail fits beside the
// list: its buttons are all on screen, side by side, with no sideways scrolling.
TEST_F(PeoplePageTest, ThePersonDetailFitsASmallWindow) {
  QWidget window;
  auto page = std::make_unique<PeoplePage>(model(), m_home.project.id, &window);
  showInNarrowWindow(window, *page);
  ASSERT_TRUE(eventually([&] { return page->library().has_value(); }));
  page->list()->setCurrentIndex(page->list()->model()->index(0, 0));
  ASSERT_TRUE(eventually([&] { return page->detail() != nullptr; }));
  QApplication::processEvents();
  QList<const QWidget*> buttons;
  for (const char* name : {"saveButton", "mergeButton", "splitButton", "deleteButton"})
    buttons << child(*page->detail(), name);
  expectSideBySide(*page, buttons);
}

} // namespace
} // namespace tov
