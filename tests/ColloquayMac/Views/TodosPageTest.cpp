// The todo page over a seeded home: a new todo edited with steps, the owner filter, a step
// ticked on its own, the state after reopening the store, and the source meeting's link.

#include "ColloquayMac/Library/SourceMeetingLabel.h"
#include "ColloquayMac/Library/TodoRow.h"
#include "ColloquayMac/Library/TodosPage.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/SearchField.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

class TodosPageTest : public ModelOverLoopback {
protected:
  std::unique_ptr<TodosPage> openPage() {
    return showLibraryPage(std::make_unique<TodosPage>(model(), m_home.project.id));
  }
  static QStringList tasks(const TodosPage& page) {
    QStringList shown;
    for (const TodoRecord& todo : page.shownTodos())
      shown << todo.task;
    return shown;
  }
  static QLineEdit* line(const QWidget& parent, const char* name) {
    return parent.findChild<LabeledTextField*>(QString::fromLatin1(name))->findChild<QLineEdit*>();
  }
};

TEST_F(TodosPageTest, ANewTodoIsEditedFilteredTickedAndKept) {
  loadMeetings();
  std::unique_ptr<TodosPage> page = openPage();
  page->setQuery(QStringLiteral("不会有"));
  page->findChild<QPushButton*>(QStringLiteral("newButton"))->click();
  EXPECT_EQ(page->query(), QString());
  ASSERT_TRUE(eventually([&] { return page->expandedRow() != nullptr; }));
  EXPECT_EQ(tasks(*page).front(), QStringLiteral("新待办"));
  TodoRow* row = page->expandedRow();
  const QString id = row->editor().todo.id;

  QPushButton* save = row->findChild<QPushButton*>(QStringLiteral("saveButton"));
  EXPECT_FALSE(save->isEnabled());
  line(*row, "taskField")->selectAll();
  typeText(*(line(*row, "taskField")), QStringLiteral("写周报"));
  typeText(*(line(*row, "ownerField")), QStringLiteral("张三"));
  row->findChild<QPushButton*>(QStringLiteral("addStepButton"))->click();
  row->findChild<QPushButton*>(QStringLiteral("addStepButton"))->click();
  QList<QLineEdit*> steps = row->findChildren<QLineEdit*>(QStringLiteral("stepText"));
  ASSERT_EQ(steps.size(), 2);
  typeText(*(steps[0]), QStringLiteral("收集数据"));
  typeText(*(steps[1]), QStringLiteral("成文"));
  // A step cannot be ticked alone while the step list differs from the store.
  row->findChildren<QCheckBox*>(QStringLiteral("stepDone"))[0]->click();
  EXPECT_EQ(model().errorMessage(), QStringLiteral("请先保存步骤的改动"));
  ASSERT_TRUE(save->isEnabled());
  save->click();
  ASSERT_TRUE(eventually([&] {
    return page->expandedRow() && page->expandedRow()->editor().todo.subtasks.size() == 2;
  }));
  row = page->expandedRow();
  saveShot(*page, QStringLiteral("todos-page"));

  const PersonRecord zhang = page->library()->people.front();
  page->setOwnerID(zhang.id);
  EXPECT_EQ(tasks(*page), (QStringList{QStringLiteral("写周报"),
                                       QStringLiteral("把发布计划发到群里")}));
  row = page->expandedRow();
  ASSERT_NE(row, nullptr);
  row->findChildren<QCheckBox*>(QStringLiteral("stepDone"))[1]->click();
  ASSERT_TRUE(eventually([&] {
    for (const TodoRecord& todo : page->library()->todos)
      if (todo.id == id)
        return todo.subtasks.size() == 2 && todo.subtasks[1].done;
    return false;
  }));

  // What was stored survives closing everything and opening the file again.
  page.reset();
  m_model.reset();
  m_engine.reset();
  m_home.closeDatabase();
  const std::shared_ptr<AppDatabase> reopened =
      AppDatabase::open(m_home.databasePath(), QStringLiteral("DEVICE-VIEWS"));
  std::optional<TodoRecord> kept;
  for (const TodoRecord& todo : reopened->fetchProjectLibrary(m_home.project.id).todos)
    if (todo.id == id)
      kept = todo;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->task, QStringLiteral("写周报"));
  EXPECT_EQ(kept->ownerPersonID, zhang.id);
  EXPECT_EQ(kept->subtasks, (QList<TodoSubtask>{{QStringLiteral("收集数据"), false},
                                                {QStringLiteral("成文"), true}}));
}

// An open todo's tick sits level with its task, as a closed row's does, its summary's parts keep
// apart, and its arrow, now pointing down, is drawn bare as the closed rows' arrows are.
TEST_F(TodosPageTest, AnOpenRowsTickIsLevelWithItsTaskAndItsArrowBare) {
  std::unique_ptr<TodosPage> page = openPage();
  ASSERT_TRUE(eventually([&] { return !page->shownTodos().empty(); }));
  page->setExpandedID(page->shownTodos().front().id);
  ASSERT_TRUE(eventually([&] { return page->expandedRow() != nullptr; }));
  TodoRow* row = page->expandedRow();
  QApplication::processEvents();
  const auto middle = [row](const QWidget* widget) {
    return widget->mapTo(row, widget->rect().center()).y();
  };
  const auto* tick = row->findChild<QCheckBox*>(QStringLiteral("doneCheck"));
  const auto* task = row->findChild<QLabel*>(QStringLiteral("taskLabel"));
  ASSERT_TRUE(tick && task);
  EXPECT_NEAR(middle(tick), middle(task), 1);
  // The summary's owner and due date keep apart.
  QMap<QString, const QLabel*> summary;
  for (const QLabel* label : row->findChildren<QLabel*>())
    summary.insert(label->text(), label);
  ASSERT_TRUE(summary.contains(QStringLiteral("张三")) && summary.contains(QStringLiteral("周五")));
  const QLabel* owner = summary.value(QStringLiteral("张三"));
  EXPECT_GE(summary.value(QStringLiteral("周五"))->x() - (owner->x() + owner->width()), 4);
  const auto* arrow = row->findChild<QWidget*>(QStringLiteral("disclosure"));
  ASSERT_NE(arrow, nullptr);
  expectDrawsBare(*arrow);
}

// At the width the smallest main window leaves beside the sidebar, every filter control is
// whole: none covers another or runs past the page's edge.
TEST_F(TodosPageTest, TheFilterControlsFitANarrowPage) {
  QWidget window;
  auto page = std::make_unique<TodosPage>(model(), m_home.project.id, &window);
  showInNarrowWindow(window, *page);
  ASSERT_TRUE(eventually([&] { return page->library().has_value(); }));
  QList<const QWidget*> controls;
  for (const char* name : {"statusPicker", "ownerPicker", "searchField", "newButton"})
    controls << page->findChild<QWidget*>(QString::fromLatin1(name));
  for (QLabel* label : page->findChildren<QLabel*>())
    if (label->text() == QStringLiteral("负责人") && label->isVisibleTo(page.get()))
      controls << label;
  ASSERT_EQ(controls.size(), 5);
  expectSideBySide(*page, controls);
  EXPECT_NE(qobject_cast<SearchField*>(controls.at(2)->parentWidget()), nullptr) << "the shared search field";
}

// The search field is as tall as the new button beside it, top to top.
TEST_F(TodosPageTest, TheSearchFieldIsLevelWithTheNewButton) {
  std::unique_ptr<TodosPage> page = openPage();
  expectLevel(namedChild<QWidget>(*page, "searchBox"), namedChild<QWidget>(*page, "newButton"));
}

// The status filter marks the status chosen, in either appearance.
TEST_F(TodosPageTest, TheChosenStatusStandsOut) {
  std::unique_ptr<TodosPage> page = openPage();
  const QList<QAbstractButton*> segments =
      page->findChild<QWidget*>(QStringLiteral("statusPicker"))->findChildren<QAbstractButton*>();
  ASSERT_EQ(segments.size(), 3);
  segments[1]->click();
  expectChosenSegmentStandsOut(segments, *segments[1]);
}

// The seeded todo names the weekly meeting; its link selects that meeting alone.
TEST_F(TodosPageTest, TheSourceLinkSelectsTheMeeting) {
  loadMeetings();
  model().setSidebarSelections({SidebarItem::meeting(m_home.budget.id),
                                SidebarItem::meeting(m_home.interview.id)});
  std::unique_ptr<TodosPage> page = openPage();
  ASSERT_EQ(tasks(*page), QStringList{QStringLiteral("把发布计划发到群里")});
  page->setExpandedID(page->shownTodos().front().id);
  ASSERT_NE(page->expandedRow(), nullptr);
  auto* link = page->expandedRow()->findChild<QPushButton*>(QStringLiteral("sourceMeetingLink"));
  ASSERT_TRUE(link->isVisibleTo(page->expandedRow()));
  EXPECT_EQ(link->text(), m_home.weekly.title);
  link->click();
  EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting(m_home.weekly.id)});
}

// A focus on this project's todos resets the filters and opens the todo; others stay.
TEST_F(TodosPageTest, ALibraryFocusOpensItsTodo) {
  std::unique_ptr<TodosPage> page = openPage();
  const QString id = page->library()->todos.front().id;
  database().setTodoDone(id, true, now());
  page->setQuery(QStringLiteral("别的"));
  model().setLibraryFocus(LibraryFocus{LibraryKind::cards, m_home.project.id, id});
  EXPECT_TRUE(model().libraryFocus().has_value());
  model().setLibraryFocus(LibraryFocus{LibraryKind::todos, m_home.project.id, id});
  EXPECT_FALSE(model().libraryFocus().has_value());
  EXPECT_EQ(page->status(), TodoStatusFilter::all);
  EXPECT_EQ(page->query(), QString());
  EXPECT_EQ(page->expandedID(), id);
  ASSERT_TRUE(eventually([&] { return page->expandedRow() != nullptr; }));
}

} // namespace
} // namespace tov
