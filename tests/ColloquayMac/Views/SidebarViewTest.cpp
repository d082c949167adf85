// The sidebar over a seeded home: sections and their stored expansion, the search field
// and its results, moving a meeting by dragging it onto a project, the menus per recording
// phase, and the project sheet.

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/SettingsKeys.h"
#include "ColloquayMac/Model/SidebarTreeModel.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Sidebar/ProjectEditSheet.h"
#include "ColloquayMac/Sidebar/SearchHitRow.h"
#include "ColloquayMac/Sidebar/SearchResultsView.h"
#include "ColloquayMac/Sidebar/SidebarView.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/ProjectLibrary.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

namespace tov {
namespace {

using namespace tov::test;

QStringList actionTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions())
    texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
  return texts;
}

QAction* actionNamed(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text)
      return action;
  return nullptr;
}

// Text typed as a key press carries it (QTest's key clicks take ASCII only).
void pressText(QWidget& widget, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
  QApplication::sendEvent(&widget, &press);
}

class SidebarViewTest : public ::testing::Test {
protected:
  SidebarViewTest() {
    QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
    QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
    // The settings of this home, not of an earlier test's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.home() + "/../config");
    QSettings().clear();
    start();
  }
  ~SidebarViewTest() override { stop(); }

  // Builds the model and the sidebar as the application does, and waits for the lists.
  void start() {
    environment = AppEnvironment::make();
    model = std::make_unique<AppModel>(*environment, AppModel::Options{.makeCapture = captures.factory()});
    model->startBackgroundWork();
    sidebar = std::make_unique<SidebarView>(*model);
    sidebar->resize(300, 640);
    ASSERT_TRUE(eventually([&] { return model->meetings().size() == 3 && model->projects().size() == 2; }));
  }
  // As quitting does: the view and the model go.
  void stop() {
    sidebar.reset();
    environment.reset();
    releaseModel(model);
  }

  [[nodiscard]] QModelIndex projectIndex(const QString& id) const {
    return sidebar->treeModel().projectIndex(id);
  }
  [[nodiscard]] QString uncategorized() const { return ProjectRecord::uncategorizedID(); }

  SeededHome home;
  ScriptedCaptures captures;
  std::optional<AppEnvironment> environment;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<SidebarView> sidebar;
};

// Nothing stored: every project open, every library group closed. Collapsing two projects
// stores their ids sorted, and a new start shows them collapsed.
TEST_F(SidebarViewTest, CollapsedProjectsSurviveARestart) {
  QTreeView& tree = *sidebar->tree();
  const QString project = home.project.id;
  EXPECT_TRUE(tree.isExpanded(projectIndex(project)));
  EXPECT_TRUE(tree.isExpanded(projectIndex(uncategorized())));
  EXPECT_FALSE(tree.isExpanded(sidebar->treeModel().libraryGroupIndex(project)));

  tree.collapse(projectIndex(uncategorized()));
  tree.collapse(projectIndex(project));
  tree.expand(sidebar->treeModel().libraryGroupIndex(project));
  QStringList sorted{project, uncategorized()};
  sorted.sort();
  EXPECT_EQ(QSettings().value(SettingsKeys::collapsedProjects()).toString(), sorted.join('\n'));
  EXPECT_EQ(QSettings().value(SettingsKeys::expandedLibraries()).toString(), project);

  stop();
  start();
  QTreeView& again = *sidebar->tree();
  EXPECT_FALSE(again.isExpanded(projectIndex(project)));
  EXPECT_FALSE(again.isExpanded(projectIndex(uncategorized())));
  EXPECT_TRUE(again.isExpanded(sidebar->treeModel().libraryGroupIndex(project)));
  EXPECT_FALSE(again.isExpanded(sidebar->treeModel().libraryGroupIndex(uncategorized())));

  // Selecting a meeting of a collapsed project (as a search hit does) opens its section.
  model->setSidebarSelections({SidebarItem::meeting(home.budget.id)});
  EXPECT_TRUE(again.isExpanded(projectIndex(uncategorized())));
  EXPECT_EQ(QSettings().value(SettingsKeys::collapsedProjects()).toString(), project);
  EXPECT_EQ(again.selectionModel()->selectedRows(),
            QModelIndexList{sidebar->treeModel().indexOf(SidebarItem::meeting(home.budget.id))});
}

// A meeting's row shows when it started in the date form of the user's own locale: a Chinese
// user reads "2025/3/5 06:00", where the C locale gives "5 Mar 2025 06:00".
TEST_F(SidebarViewTest, AMeetingsRowShowsItsStartInTheUsersOwnDateForm) {
  struct Case {
    const char* locale;  // the language and country of the run's locale
    const char* form;    // the date and time as that locale's user reads them
  };
  const Case cases[] = {{"C", "d MMM yyyy HH:mm"}, {"zh_CN", "yyyy/M/d HH:mm"}};
  const QString running = QString::fromLatin1(std::setlocale(LC_TIME, nullptr)).section('.', 0, 0);
  const auto known = std::find_if(std::begin(cases), std::end(cases),
                                  [&](const Case& c) { return running == c.locale; });
  if (known == std::end(cases))
    GTEST_SKIP() << "no date form known for " << running.toStdString();
  const QModelIndex row = sidebar->treeModel().indexOf(SidebarItem::meeting(home.interview.id));
  const QString caption = row.data(SidebarTreeModel::captionRole).toString();
  EXPECT_TRUE(caption.startsWith(
      home.interview.startedAt.toLocalTime().toString(QString::fromLatin1(known->form)) + " · "))
      << caption.toStdString();
}

// A title with room enough is drawn whole, whatever its letters. One with Latin letters among
// Chinese ones is some pixels and a fraction wide, and was cut for the fraction.
TEST_F(SidebarViewTest, ATitleWithRoomEnoughIsDrawnWhole) {
  sidebar->resize(420, 640);
  sidebar->show();
  auto* tree = sidebar->findChild<QTreeView*>(QStringLiteral("sidebarTree"));
  ASSERT_NE(tree, nullptr);
  const QString titles[] = {QStringLiteral("周一产品例会"), QStringLiteral("季度报告gnp.exe"),
                            QStringLiteral("Weekly sync 周会 v2.1")};
  for (const QString& title : titles) {
    SCOPED_TRACE(title.toStdString());
    environment->engine->database()->renameMeeting(home.interview.id, title, MeetingTitleSource::manual,
                                                   QDateTime::currentDateTimeUtc());
    const auto row = [&] { return sidebar->treeModel().indexOf(SidebarItem::meeting(home.interview.id)); };
    ASSERT_TRUE(eventually([&] { return row().data().toString() == title; }));
    settleLayouts();
    const QStringList drawn = drawnTexts(*tree->viewport(), tree->visualRect(row()));
    EXPECT_TRUE(drawn.join(QString()).startsWith(title)) << drawn.join(u'|').toStdString();
  }
}

// The tree's selection and the model's are one: rows selected in the list reach the model,
// projects cannot be selected, and a store update keeps the selection.
TEST_F(SidebarViewTest, SelectionFollowsTheListAndSurvivesStoreUpdates) {
  QTreeView& tree = *sidebar->tree();
  SidebarTreeModel& rows = sidebar->treeModel();
  const QModelIndex weekly = rows.indexOf(SidebarItem::meeting(home.weekly.id));
  tree.selectionModel()->select(weekly, QItemSelectionModel::ClearAndSelect);
  tree.selectionModel()->select(projectIndex(uncategorized()), QItemSelectionModel::Select);
  EXPECT_EQ(model->sidebarSelections(), SidebarSelection{SidebarItem::meeting(home.weekly.id)});

  QSignalSpy resets(&rows, &QAbstractItemModel::modelAboutToBeReset);
  environment->engine->database()->renameMeeting(home.weekly.id, QStringLiteral("周一产品例会（改）"), MeetingTitleSource::manual,
                                       QDateTime::currentDateTimeUtc());
  ASSERT_TRUE(eventually([&] {
    return rows.indexOf(SidebarItem::meeting(home.weekly.id)).data().toString() == "周一产品例会（改）";
  }));
  EXPECT_TRUE(resets.isEmpty());
  EXPECT_EQ(model->sidebarSelections(), SidebarSelection{SidebarItem::meeting(home.weekly.id)});
  EXPECT_TRUE(tree.selectionModel()->isSelected(rows.indexOf(SidebarItem::meeting(home.weekly.id))));
  tree.expand(rows.libraryGroupIndex(home.project.id));
  saveShot(*sidebar, QStringLiteral("sidebar"));
}

// A click on a row that cannot be selected (a project header, a library group), with either
// button, leaves the selection as it was: the detail column keeps the meeting's page instead
// of falling back to the new-recording form.
TEST_F(SidebarViewTest, ClickingAHeaderKeepsTheSelection) {
  sidebar->show();
  QTreeView& tree = *sidebar->tree();
  SidebarTreeModel& rows = sidebar->treeModel();
  tree.expand(rows.libraryGroupIndex(home.project.id));
  const SidebarSelection weekly{SidebarItem::meeting(home.weekly.id)};
  for (const QModelIndex& header : {projectIndex(home.project.id), rows.libraryGroupIndex(home.project.id)}) {
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      model->setSidebarSelections(weekly);
      SCOPED_TRACE(header.data().toString().toStdString() + (button == Qt::LeftButton ? " left" : " right"));
      QTest::mouseClick(tree.viewport(), button, {}, tree.visualRect(header).center());
      EXPECT_EQ(model->sidebarSelections(), weekly);
    }
  }
  // A selectable row still takes the selection.
  const QModelIndex budget = rows.indexOf(SidebarItem::meeting(home.budget.id));
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(budget).center());
  EXPECT_EQ(model->sidebarSelections(), SidebarSelection{SidebarItem::meeting(home.budget.id)});
}

// Ctrl+F moves the focus into the search field; a transcript word shows its hit after the
// pause, marked bold; a click selects the meeting and focuses the transcript at the hit.
TEST_F(SidebarViewTest, SearchFindsATranscriptWordAndAClickOpensTheMeetingThere) {
  sidebar->show();
  sidebar->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
  sidebar->tree()->setFocus();
  QTest::keyClick(sidebar->tree(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(sidebar->searchField()->hasFocus());

  // Blanks alone keep the list.
  QTest::keyClicks(sidebar->searchField(), QStringLiteral("  "));
  EXPECT_FALSE(sidebar->isShowingSearchResults());
  EXPECT_TRUE(sidebar->clearSearchButton()->isVisibleTo(sidebar.get()));
  // Ctrl+F with a query in the field neither selects nor clears it: the next key adds to it.
  sidebar->tree()->setFocus();
  QTest::keyClick(sidebar->tree(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(sidebar->searchField()->hasFocus());
  EXPECT_FALSE(sidebar->searchField()->hasSelectedText());
  QTest::keyClick(sidebar->searchField(), Qt::Key_X);
  EXPECT_EQ(sidebar->searchField()->text(), QStringLiteral("  x"));
  sidebar->searchField()->clear();
  pressText(*sidebar->searchField(), QStringLiteral("排"));
  pressText(*sidebar->searchField(), QStringLiteral("期"));
  EXPECT_TRUE(sidebar->isShowingSearchResults());
  EXPECT_FALSE(sidebar->tree()->isVisible());
  EXPECT_EQ(model->searchText(), QStringLiteral("排期"));
  SearchResultsView& results = *sidebar->searchResults();
  ASSERT_TRUE(eventually([&] { return results.content() == SearchResultsView::Content::list; }));
  EXPECT_EQ(results.sectionTitles(), (QStringList{"会议（1）", "学习卡（1）"}));
  auto* hit = static_cast<SearchHitRow*>(results.rows().first());
  EXPECT_EQ(hit->titleLabel()->text(), home.interview.title);
  ASSERT_NE(hit->snippetLabel(), nullptr);
  const QString snippet = hit->snippetLabel()->text();
  EXPECT_TRUE(snippet.startsWith(QStringLiteral("转写 00:30："))) << snippet.toStdString();
  EXPECT_TRUE(snippet.contains(QRegularExpression(QStringLiteral("<b[^>]*>排期</b>"))))
      << snippet.toStdString();
  saveShot(*sidebar, QStringLiteral("sidebar-search"));

  // A change of appearance rebuilds the rows.
  QTest::mouseClick(results.rows().first(), Qt::LeftButton);
  EXPECT_EQ(model->sidebarSelections(), SidebarSelection{SidebarItem::meeting(home.interview.id)});
  ASSERT_TRUE(model->detailFocus().has_value());
  EXPECT_EQ(*model->detailFocus(), (DetailFocus{home.interview.id, DetailTab::transcript, 30'000}));
  EXPECT_EQ(model->libraryFocus(), std::nullopt);

  // The card hit opens the cards page of its project and reveals the card.
  QTest::mouseClick(results.rows().at(1), Qt::LeftButton);
  EXPECT_EQ(model->sidebarSelections(),
            SidebarSelection{SidebarItem::library(home.project.id, LibraryKind::cards)});
  EXPECT_EQ(model->detailFocus(), std::nullopt);
  ASSERT_TRUE(model->libraryFocus().has_value());
  EXPECT_EQ(model->libraryFocus()->kind, LibraryKind::cards);

  // Clearing hides the button and brings the list back, its selection intact.
  QTest::mouseClick(sidebar->clearSearchButton(), Qt::LeftButton);
  EXPECT_EQ(model->searchText(), QString());
  EXPECT_FALSE(sidebar->clearSearchButton()->isVisibleTo(sidebar.get()));
  EXPECT_FALSE(sidebar->isShowingSearchResults());
  EXPECT_TRUE(sidebar->tree()->isVisible());
}

TEST_F(SidebarViewTest, SearchWithoutHitsSaysSoWithTheTrimmedText) {
  model->setSearchText(QStringLiteral("  不存在的词 "));
  SearchResultsView& results = *sidebar->searchResults();
  ASSERT_TRUE(eventually([&] { return results.content() == SearchResultsView::Content::empty; }));
  EXPECT_EQ(results.panelTitle(), QStringLiteral("没有找到『不存在的词』"));
}

// A meeting row dropped on another project's header asks, and moving it with its library
// entries moves the todo that came from it too.
TEST_F(SidebarViewTest, DraggingAMeetingOntoAnotherProjectMovesItWithItsLibraryEntries) {
  SidebarTreeModel& rows = sidebar->treeModel();
  const qint64 count = home.database()->countMeetingContent(home.weekly.id);
  ASSERT_GT(count, 0);
  std::unique_ptr<QMimeData> dragged(rows.mimeData({rows.indexOf(SidebarItem::meeting(home.weekly.id))}));
  // Its own project refuses it.
  EXPECT_FALSE(rows.dropMimeData(dragged.get(), Qt::CopyAction, -1, 0, projectIndex(home.project.id)));
  EXPECT_EQ(sidebar->moveDialog(), nullptr);
  ASSERT_TRUE(rows.dropMimeData(dragged.get(), Qt::CopyAction, -1, 0, projectIndex(uncategorized())));

  QMessageBox* dialog = sidebar->moveDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->text(), QStringLiteral("把会议移到「未分类」？"));
  auto* together = dialog->findChild<QPushButton*>(QStringLiteral("moveWithLibrary"));
  ASSERT_NE(together, nullptr);
  EXPECT_EQ(together->text(), QStringLiteral("一起移动已存入资料库的 %1 条").arg(count));
  EXPECT_NE(dialog->findChild<QPushButton*>(QStringLiteral("moveMeetingOnly")), nullptr);
  together->click();

  ASSERT_TRUE(eventually([&] {
    return rows.indexOf(SidebarItem::meeting(home.weekly.id)).parent() == projectIndex(uncategorized());
  }));
  EXPECT_EQ(home.database()->fetchMeeting(home.weekly.id)->projectID, uncategorized());
  const ProjectLibrary moved = home.database()->fetchProjectLibrary(uncategorized());
  ASSERT_EQ(moved.todos.size(), 1);
  EXPECT_EQ(moved.todos.first().task, QStringLiteral("把发布计划发到群里"));
  EXPECT_TRUE(home.database()->fetchProjectLibrary(home.project.id).todos.isEmpty());
  EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// "导入录音…" waits while an import sheet is set, whatever the recording does.
TEST_F(SidebarViewTest, TheProjectMenusImportWaitsWhileAnImportSheetIsSet) {
  const auto importEnabled = [&] {
    std::unique_ptr<QMenu> menu(sidebar->makeProjectMenu(model->projects().first()));
    return actionNamed(*menu, "导入录音…")->isEnabled();
  };
  EXPECT_TRUE(importEnabled());
  model->setImportSheet(ImportSheetState{.projectID = home.project.id});
  EXPECT_FALSE(importEnabled());
  model->setImportSheet(std::nullopt);
  EXPECT_TRUE(importEnabled());
}

// The project menu and the meeting menu, item by item, idle and while a recording starts
// and runs.
TEST_F(SidebarViewTest, MenusCarryTheirItemsAndFollowTheRecordingPhase) {
  const ProjectRecord system = model->projects().last();
  ASSERT_TRUE(system.isSystem);
  std::unique_ptr<QMenu> systemMenu(sidebar->makeProjectMenu(system));
  EXPECT_EQ(actionTexts(*systemMenu),
            (QStringList{"在此项目新建录音", "导入录音…", "导出项目会议", "导出项目沉淀资料"}));
  std::unique_ptr<QMenu> projectMenu(sidebar->makeProjectMenu(model->projects().first()));
  EXPECT_EQ(actionTexts(*projectMenu),
            (QStringList{"在此项目新建录音", "导入录音…", "导出项目会议", "导出项目沉淀资料",
                         "编辑项目…", "—", "删除项目…"}));

  // Three meetings selected: the one under the pointer offers the selection's export.
  model->setSidebarSelections({SidebarItem::meeting(home.weekly.id), SidebarItem::meeting(home.interview.id),
                               SidebarItem::meeting(home.budget.id)});
  std::unique_ptr<QMenu> meetingMenu(sidebar->makeMeetingMenu(home.weekly));
  const QStringList items = actionTexts(*meetingMenu);
  ASSERT_GE(items.size(), 6);
  EXPECT_EQ(items.mid(0, 5), (QStringList{"导出 3 场会议…", "—", "导出到 Markdown",
                                          items.at(3), "移到项目…"}));
  EXPECT_TRUE(items.at(3).startsWith(QStringLiteral("删除录音…")));
  EXPECT_EQ(items.at(5), QStringLiteral("—"));
  EXPECT_TRUE(items.contains(QStringLiteral("重命名…")));
  QMenu* move = meetingMenu->findChild<QMenu*>(QStringLiteral("moveMenu"));
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(actionTexts(*move), QStringList{"未分类"});
  model->setSidebarSelections({SidebarItem::meeting(home.weekly.id)});
  std::unique_ptr<QMenu> single(sidebar->makeMeetingMenu(home.weekly));
  EXPECT_EQ(actionTexts(*single).first(), QStringLiteral("导出到 Markdown"));

  struct Expected {
    const char* phase;
    bool newRecording;  // toolbar and "在此项目新建录音"
    bool exports;       // project exports and "导出到 Markdown"
  };
  const auto check = [&](const Expected& expected) {
    SCOPED_TRACE(expected.phase);
    std::unique_ptr<QMenu> project(sidebar->makeProjectMenu(model->projects().first()));
    std::unique_ptr<QMenu> meeting(sidebar->makeMeetingMenu(home.budget));
    EXPECT_EQ(sidebar->newRecordingAction()->isEnabled(), expected.newRecording);
    EXPECT_EQ(actionNamed(*project, "在此项目新建录音")->isEnabled(), expected.newRecording);
    EXPECT_TRUE(actionNamed(*project, "导入录音…")->isEnabled());
    EXPECT_EQ(actionNamed(*project, "导出项目会议")->isEnabled(), expected.exports);
    EXPECT_EQ(actionNamed(*project, "导出项目沉淀资料")->isEnabled(), expected.exports);
    EXPECT_EQ(actionNamed(*meeting, "导出到 Markdown")->isEnabled(), expected.exports);
  };
  check({"idle", true, true});
  SessionDriver driver(model->session());
  driver.startRecordingHeld(captures);
  check({"starting", false, true});
  driver.finishHeldStart(captures);
  check({"recording", false, false});
  saveShot(*sidebar, QStringLiteral("sidebar-recording"));
  // The recording's own meeting cannot be exported, even from its menu alone.
  ASSERT_TRUE(eventually([&] { return model->meetings().size() == 4; }));
  const MeetingRecord recording = model->meetings().first();
  ASSERT_EQ(recording.status, MeetingStatus::recording);
  driver.stop();
  check({"idle again", true, true});
  MeetingRecord stillRecording = recording;
  std::unique_ptr<QMenu> recordingMenu(sidebar->makeMeetingMenu(stillRecording));
  EXPECT_FALSE(actionNamed(*recordingMenu, "导出到 Markdown")->isEnabled());
}

// "新建项目" opens the sheet; a name of blanks keeps "创建" disabled; a saved project
// appears in the list; the system project cannot be renamed.
TEST_F(SidebarViewTest, ProjectSheetCreatesAndRefusesWithTheStoresTexts) {
  QTest::mouseClick(sidebar->newProjectButton(), Qt::LeftButton);
  ProjectEditSheet* sheet = sidebar->projectSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("新建项目"));
  EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("创建"));
  QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  sheet->nameField()->setText(QStringLiteral("  季度规划 "));
  sheet->noteField()->setPlainText(QStringLiteral(" 备注照原样 "));
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());
  sheet->confirmButton()->click();
  ASSERT_TRUE(eventually([&] { return model->projects().size() == 3; }));
  EXPECT_EQ(model->projects().at(1).name, QStringLiteral("季度规划"));
  EXPECT_EQ(model->projects().at(1).note, QStringLiteral(" 备注照原样 "));
  EXPECT_TRUE(sidebar->treeModel().projectIndex(model->projects().at(1).id).isValid());

  // A name of line breaks passes the button but not the store; the sheet stays open.
  sidebar->editProject(model->projects().first());
  sheet = sidebar->projectSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("编辑项目"));
  EXPECT_EQ(sheet->nameField()->text(), home.project.name);
  sheet->nameField()->setText(QStringLiteral("\n"));
  ASSERT_TRUE(sheet->confirmButton()->isEnabled());
  sheet->confirmButton()->click();
  EXPECT_EQ(model->errorMessage(), std::optional<QString>(QStringLiteral("项目名称不能为空")));
  EXPECT_TRUE(sheet->isVisible());

  // The delete dialog counts the meetings in the list and the library in the store.
  sidebar->requestDeletion(model->projects().first());
  QMessageBox* dialog = sidebar->deleteDialog();
  ASSERT_NE(dialog, nullptr);
  const qint64 library = home.database()->countProjectContent(home.project.id);
  EXPECT_EQ(dialog->informativeText(),
            QStringLiteral("2 场会议、%1 条资料将移到「未分类」，不会删除任何数据。").arg(library));
}

// The sheet keeps what was typed when it is minimised and restored with its window; a name
// of blanks, full-width spaces among them, keeps "保存" disabled.
TEST_F(SidebarViewTest, TheProjectSheetKeepsTypingAndRefusesBlankNames) {
  sidebar->editProject(model->projects().first());
  ProjectEditSheet* sheet = sidebar->projectSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->nameField()->text(), home.project.name);
  sheet->nameField()->selectAll();
  typeText(*sheet->nameField(), QStringLiteral("产品评审（新）"));
  typeText(*sheet->noteField(), QStringLiteral("每周一"));
  sheet->showMinimized();
  sheet->showNormal();
  EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("产品评审（新）"));
  EXPECT_TRUE(sheet->noteField()->toPlainText().contains(QStringLiteral("每周一")));

  for (const QString& blank : {QStringLiteral("\u3000\u3000"), QStringLiteral(" \t\u3000 ")}) {
    SCOPED_TRACE(blank.toStdString());
    sheet->nameField()->setText(blank);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  }
}

// A store with only the system project: the list shows it with "还没有会议" near the
// bottom, hidden again while a query is typed.
TEST(SidebarViewEmpty, SaysThereAreNoMeetingsExceptWhileSearching) {
  SeededHome home(SeededHome::Contents::empty);
  QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
  QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.home() + "/../config");
  auto owned = std::make_unique<AppModel>(AppEnvironment::make());
  AppModel& model = *owned;
  auto shown = std::make_unique<SidebarView>(model);
  SidebarView& sidebar = *shown;
  sidebar.resize(300, 600);
  // Until the first project list, the one spinner of every wait.
  test::expectOneSpinner(sidebar);
  EXPECT_TRUE(sidebar.loadingIndicator()->isVisibleTo(&sidebar));
  model.startBackgroundWork();
  ASSERT_TRUE(eventually([&] { return model.projects().size() == 1; }));
  EXPECT_FALSE(sidebar.loadingIndicator()->isVisibleTo(&sidebar));
  ASSERT_TRUE(sidebar.emptyLabel()->isVisibleTo(&sidebar));
  EXPECT_EQ(sidebar.emptyLabel()->text(), QStringLiteral("还没有会议"));
  EXPECT_EQ(sidebar.emptyLabel()->geometry().bottom() + 1, sidebar.height() - 48);
  // Its colour follows a change of appearance.
  for (const auto appearance : {ColloquayTheme::Appearance::dark, ColloquayTheme::Appearance::light}) {
    ColloquayTheme::instance().setAppearance(appearance);
    const QLabel& empty = *sidebar.emptyLabel();
    EXPECT_EQ(empty.palette().color(empty.foregroundRole()),
              ColloquayTheme::palette(appearance).color(QPalette::PlaceholderText));
  }
  model.setSearchText(QStringLiteral("周会"));
  EXPECT_FALSE(sidebar.emptyLabel()->isVisibleTo(&sidebar));
  shown.reset();
  releaseModel(owned);
}

} // namespace
} // namespace tov
