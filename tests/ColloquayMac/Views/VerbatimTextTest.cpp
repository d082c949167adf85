// Names, titles and service replies show as the characters they hold, in every kind of widget
// that shows them: markup stays text, and "&" makes no keyboard shortcut.

#include "ColloquayMac/Library/CorrectionRuleRow.h"
#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Library/MergePersonSheet.h"
#include "ColloquayMac/Library/SourceMeetingLabel.h"
#include "ColloquayMac/Library/SplitPersonSheet.h"
#include "ColloquayMac/Meeting/MeetingDetailView.h"
#include "ColloquayMac/Meeting/RenameMeetingSheet.h"
#include "ColloquayMac/Model/ExportEntry.h"
#include "ColloquayMac/Model/ExportSheetState.h"
#include "ColloquayMac/Model/ImportSheetState.h"
#include "ColloquayMac/Model/SidebarTreeModel.h"
#include "ColloquayMac/Notes/NotesPanel.h"
#include "ColloquayMac/Shell/ElidedLabel.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "ColloquayMac/Sheets/ExportSheet.h"
#include "ColloquayMac/Sheets/ImportSheet.h"
#include "ColloquayMac/Sidebar/SidebarView.h"
#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Meeting/ImportNaming.h"
#include "TovCore/Notes/BriefingJobState.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/ColloquayMac/Views/ShownText.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tov {
namespace {

using namespace tov::test;

// The "&" stands right before a letter on purpose: handed unescaped to a button, this text would
// be drawn as "AB" and bind Alt+B, so both faults would show.
const QString userText = QStringLiteral("A&B");

// Names one seeded meeting and one extra project `userText`, and keeps the views a case builds
// alive until teardown.
class VerbatimTextTest : public ModelOverLoopback {
protected:
  void SetUp() override {
    ModelOverLoopback::SetUp();
    // The names go straight into the store, past the model, so the views can rely on them only
    // once the model has caught up.
    database().renameMeeting(m_home.weekly.id, userText, MeetingTitleSource::manual, now());
    (void)database().createProject(userText, QString(), now());
    loadMeetings();
    // Waits until the model's own list holds the project; a sidebar menu built earlier would have
    // no item for it.
    ASSERT_TRUE(eventually([&] {
      for (const ProjectRecord& project : model().projects())
        if (project.name == userText)
          return true;
      return false;
    }));
  }

  void TearDown() override {
    // The views were built on the model, so they must go before the base tears it down. As a
    // member, the vector would otherwise be emptied only when the fixture itself is destroyed.
    m_views.clear();
    ModelOverLoopback::TearDown();
  }

  // A shown view that the case reads; owned by the test.
  template <typename View>
  View& keep(std::unique_ptr<View> view) {
    view->show();
    // The reference is taken before the pointer moves into the vector. It stays valid when the
    // vector grows, because only the pointers move and not the views.
    View& shown = *view;
    m_views.push_back(std::move(view));
    return shown;
  }

  // `QObject` is the common base of views of different types, and its virtual destructor lets one
  // vector delete them all.
  std::vector<std::unique_ptr<QObject>> m_views;
};

// Each kind of widget with the text "A&B" from a meeting title, a project, a person, an
// alias or a correction rule: it shows "A&B" and takes no Alt+B.
TEST_F(VerbatimTextTest, AmpersandInUserTextShowsInEveryKindOfWidget) {
  // `shown` builds its widget only when the loop below calls it, so a failure inside it falls
  // under the trace with that case's `kind`.
  struct Case {
    const char* kind;
    std::function<ShownTitle()> shown;
  };
  // This record is handed to the sheets directly and isn't written to the store. Name and alias
  // are both `userText`, so the same person serves the check box and the radio button.
  const PersonRecord person{.id = QStringLiteral("p-verbatim"),
                            .projectID = m_home.project.id,
                            .name = userText,
                            .aliases = {userText}};
  const std::vector<Case> cases{
      {"button (a meeting's link)",
       [&] {
         auto& label = keep(std::make_unique<SourceMeetingLabel>(model(), m_home.weekly.id, QString()));
         return shownTitle(namedChild<QPushButton>(label, "sourceMeetingLink").text());
       }},
      {"check box (an alias to split off)",
       [&] {
         auto& sheet = keep(std::make_unique<SplitPersonSheet>(
             model(), person, QList<TodoRecord>{}, [](const QStringList&) {}));
         return shownTitle(namedChild<QCheckBox>(sheet, "aliasToggle").text());
       }},
      {"radio button (the name to keep)",
       [&] {
         auto& sheet = keep(std::make_unique<MergePersonSheet>(
             model(), person, QList<PersonRecord>{}, [](const PersonRecord&, const PersonRecord&) {}));
         return shownTitle(namedChild<QRadioButton>(sheet, "keepThis").text());
       }},
      {"menu item (a project to move to)",
       [&] {
         auto& sidebar = keep(std::make_unique<SidebarView>(model()));
         // The pointer takes the menu over and deletes it on return; the title that is returned is
         // a copy of its own.
         std::unique_ptr<QMenu> menu(sidebar.makeMeetingMenu(m_home.interview));
         QStringList titles;
         // Items are compared by what they show, since the raw text of a rightly escaped item is
         // "A&&B" and would not equal `userText`. The titles passed over are gathered for the
         // failure message.
         for (QAction* action : namedChild<QMenu>(*menu, "moveMenu").actions())
           if (shownTitle(action->text()).text == userText)
             return shownTitle(action->text());
           else
             titles << action->text();
         // The empty title returned after this fails the comparison in the loop as well, so a
         // missing item can't pass.
         ADD_FAILURE() << "no item among " << titles.join(u'|').toStdString();
         return ShownTitle{};
       }},
      {"tab",
       [&] {
         // A bare tab bar with `verbatimTitle` applied here, so this case tests that helper
         // together with Qt's reading of tab text.
         auto& tabs = keep(std::make_unique<QTabBar>());
         tabs.addTab(verbatimTitle(userText));
         return shownTitle(tabs.tabText(0));
       }},
      {"label (a correction rule)",
       [&] {
         auto& row = keep(std::make_unique<CorrectionRuleRow>(CorrectionRuleRecord{
             .isGlobal = true, .fromText = userText, .toText = QStringLiteral("x"), .enabled = true}));
         // A `QLabel` acts on "&" only when it has a buddy, so a mnemonic in the text counts as a
         // shortcut only together with one. Without the buddy test, a plain label holding "A&B"
         // would be reported wrongly.
         const auto& label = namedChild<QLabel>(row, "fromText");
         return ShownTitle{shownText(label),
                           label.buddy() && !QKeySequence::mnemonic(label.text()).isEmpty()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Both halves matter: the characters shown, and that no shortcut was taken.
    EXPECT_EQ(c.shown(), (ShownTitle{userText, false}));
  }
}

// Markup in outside text is shown as its characters where Qt would take it for markup by its
// look: the reason a notes run stopped, a tooltip of a shortened name and both texts of a
// message box.
TEST_F(VerbatimTextTest, MarkupInOutsideTextShowsAsTypedInLabelsTooltipsAndMessages) {
  // Each part would betray a reading as markup in its own way: the tags would vanish, "&amp;"
  // would shrink to "&", and the image would take the place of its tag.
  const QString markup = QStringLiteral("<b>A&amp;B</b> <img src=\"file:///nonexistent/picture.png\">");

  BriefingJobState job;
  job.id = QStringLiteral("job-verbatim");
  job.options = BriefingOptions{.form = NoteForm::synthesis,
                                .detail = DetailLevel::balanced,
                                .modelName = QStringLiteral("test-model"),
                                .prompt = std::nullopt,
                                .outputLanguage = OutputLanguage::automatic};
  job.status = BriefingJobStatus::failed;
  job.stopReason = markup;
  // The job is saved before the panel is built, on the meeting that the seed gives no note
  // version.
  database().saveBriefingJob(m_home.interview.id, job, QStringLiteral("config"),
                             BriefingTrigger::manual, now());
  NotesPanel panel(model(), *database().fetchMeetingSnapshot(m_home.interview.id));
  panel.show();
  QLabel* reason = nullptr;
  // The panel may build the label only after the failed job has reached it, so each round looks it
  // up afresh. The assertion also guards the dereference below.
  ASSERT_TRUE(eventually([&] {
    reason = panel.findChild<QLabel*>(QStringLiteral("notesStopReason"));
    return reason != nullptr;
  }));
  EXPECT_EQ(shownText(*reason), markup);

  ElidedLabel elided(Qt::ElideMiddle);
  elided.setFullText(markup);
  // A tooltip has no setting for its text format: Qt guesses it from the text. What counts is
  // therefore what the reader sees and not the string that is set.
  EXPECT_EQ(shownToolTip(elided.toolTip()), markup);

  QWidget parent;
  QMessageBox* box = askToConfirm(&parent, QStringLiteral("confirm"), markup, markup + u'\n' + userText,
                                  QStringLiteral("删除"), [] {});
  QStringList shown;
  // `isVisibleTo` asks whether a label would show along with the box, so labels hidden on purpose
  // are left out even while the box itself is not on the screen.
  for (const QLabel* label : box->findChildren<QLabel*>())
    if (label->isVisibleTo(box))
      shown << shownText(*label);
  EXPECT_TRUE(shown.contains(markup)) << shown.join(u'|').toStdString();
  EXPECT_TRUE(shown.contains(markup + u'\n' + userText)) << shown.join(u'|').toStdString();
  EXPECT_EQ(box->informativeText(), markup + u'\n' + userText);
  // A `QObject` deleted early takes itself off its parent's list, so `parent` does not delete the
  // box a second time.
  delete box;
}

// A meeting named after a file really called "季度报告<RLO>gnp.exe.m4a" would show as
// "季度报告exe.png" wherever its title is shown, and a project so named would turn the text
// after it around too. Each place shows the characters in the order they are stored; the
// stored title keeps them.
TEST_F(VerbatimTextTest, DirectionControlsInATitleOrANameShowInert) {
  const QString fileName = QStringLiteral("季度报告\u202Egnp.exe.m4a");
  // Only the last extension goes: "gnp.exe.m4a" leaves "gnp.exe", and the direction control stays
  // in the title. The assertion below pins that down, as the cases would prove nothing without the
  // control.
  const QString title = ImportNaming::title(fileName);
  const QString shown = QStringLiteral("季度报告gnp.exe");
  ASSERT_EQ(title, QStringLiteral("季度报告\u202Egnp.exe"));
  // Two different controls, one at the very start and one in the middle; "评审组" is what must be
  // left to see.
  const QString projectName = QStringLiteral("\u2067评审\u202E组");
  database().renameMeeting(m_home.weekly.id, title, MeetingTitleSource::manual, now());
  database().updateProject(m_home.project.id, projectName, QString(), now());
  // The sidebar and the page are built from the model, so it must hold the new title first.
  ASSERT_TRUE(eventually([&] {
    for (const MeetingRecord& meeting : model().meetings())
      if (meeting.id == m_home.weekly.id)
        return meeting.title == title;
    return false;
  }));

  auto& sidebar = keep(std::make_unique<SidebarView>(model()));
  sidebar.resize(420, 480);
  auto& tree = namedChild<QTreeView>(sidebar, "sidebarTree");
  // Searches the tree again on each call instead of keeping an index, because the model may change
  // its rows while events run between the calls.
  const auto weeklyRow = [&] {
    const QAbstractItemModel& rows = *tree.model();
    // Goes depth first through the rows and returns the first with the meeting's id. It is a
    // `std::function` so that it can call itself.
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) {
      for (int row = 0; row < rows.rowCount(parent); ++row) {
        const QModelIndex index = rows.index(row, 0, parent);
        if (index.data(SidebarTreeModel::idRole).toString() == m_home.weekly.id)
          return index;
        if (const QModelIndex found = find(index); found.isValid())
          return found;
      }
      return QModelIndex();
    };
    return find({});
  };
  ASSERT_TRUE(weeklyRow().isValid());
  saveShot(sidebar, QStringLiteral("direction-controls-sidebar"));
  const auto rowTexts = [&] {
    const QModelIndex row = weeklyRow();
    // A row outside the viewport isn't drawn. Its rectangle is read only after the scrolling and
    // the layouts have settled, or it would point at the wrong place.
    tree.scrollTo(row);
    settleLayouts();
    return drawnTexts(*tree.viewport(), tree.visualRect(row));
  };
  // The row draws the title, whole (there is room enough), and then its caption.
  const QStringList drawn = rowTexts();
  // The pieces are joined because one title may be drawn in several, and only the start is
  // compared because the caption follows.
  EXPECT_TRUE(drawn.join(QString()).startsWith(shown)) << drawn.join(u'|').toStdString();

  const PersonRecord person{.id = QStringLiteral("p-direction"),
                            .projectID = m_home.project.id,
                            .name = projectName,
                            .aliases = {}};
  // Each place has its own `expected`, as some show the title within a sentence or with the file's
  // extension.
  struct Case {
    const char* place;
    std::function<QString()> show;
    QString expected;
  };
  const std::vector<Case> cases{
      {"the meeting page's header",
       [&] {
         auto& page = keep(std::make_unique<MeetingDetailView>(model(), m_home.weekly.id, [] {}));
         page.resize(900, 640);
         // The page gets its snapshot some time after it is built, and the header is read only
         // then.
         EXPECT_TRUE(eventually([&] { return page.snapshot().has_value(); }));
         saveShot(page, QStringLiteral("direction-controls-meeting"));
         return namedChild<WrappingText>(page, "meetingTitle").toPlainText();
       },
       shown},
      {"the rename field",
       [&] {
         auto& sheet = keep(std::make_unique<RenameMeetingSheet>(
             model(), RenameRequest{m_home.weekly.id, title}));
         // This reads what the field holds, so the control must be missing from the editable text
         // too and not just from the drawing.
         return namedChild<QLineEdit>(sheet, "titleField").text();
       },
       shown},
      {"the import sheet's file name",
       [&] {
         // The candidate is written by hand, so no such file needs to exist and nothing is probed.
         ImportSheetState state{.projectID = m_home.project.id};
         state.candidates = {ImportCandidate{.id = QUrl::fromLocalFile(QStringLiteral("/x/") + fileName),
                                             .fileName = fileName,
                                             .kind = ImportFileKind::audio,
                                             .probe = std::nullopt,
                                             .problem = std::nullopt,
                                             .title = title,
                                             .recordedAt = now()}};
         model().setImportSheet(state);
         auto& sheet = keep(std::make_unique<ImportSheet>(model(), [] {}));
         saveShot(sheet, QStringLiteral("direction-controls-import"));
         // The name is copied before the sheet's state is closed in the model.
         const QString name = namedChild<ElidedLabel>(sheet, "fileName").text();
         // One sheet at a time: the export sheet comes next.
         model().closeImportSheet();
         return name;
       },
       QStringLiteral("季度报告gnp.exe.m4a")},
      {"the export sheet's project scope",
       [&] {
         // The count of 2 in the expected text comes from the seed, which moves the weekly meeting
         // and the interview into the project and leaves the budget meeting out.
         model().setExportSheet(ExportSheetState::make(ExportEntry::meeting(m_home.weekly.id),
                                                       QStringLiteral("导出"), m_home.database()));
         auto& sheet = keep(std::make_unique<ExportSheet>(model()));
         saveShot(sheet, QStringLiteral("direction-controls-export"));
         return shownTitle(namedChild<QAbstractButton>(sheet, "scope1").text()).text;
       },
       QStringLiteral("整个项目「评审组」（2 场）")},
      {"an alert that names the meeting",
       [&] {
         QWidget parent;
         // Declared after `parent`, so it is destroyed first.
         std::unique_ptr<QMessageBox> box(askToConfirm(&parent, QStringLiteral("confirm"),
                                                       QStringLiteral("删除“%1”？").arg(title),
                                                       QString(), QStringLiteral("删除"), [] {}));
         return box->text();
       },
       QStringLiteral("删除“季度报告gnp.exe”？")},
      {"a person's name in a sheet",
       [&] {
         auto& sheet = keep(std::make_unique<MergePersonSheet>(
             model(), person, QList<PersonRecord>{}, [](const PersonRecord&, const PersonRecord&) {}));
         return shownTitle(namedChild<QRadioButton>(sheet, "keepThis").text()).text;
       },
       QStringLiteral("评审组")},
  };
  // The cases share one model and run in the order of the table, which the import and export
  // sheets depend on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    EXPECT_EQ(c.show(), c.expected);
  }
  // The export case leaves its sheet open in the model, because the kept view still shows it when
  // the case returns.
  model().dismissExportSheet();
  EXPECT_EQ(database().fetchMeeting(m_home.weekly.id)->title, title);
}

} // namespace
} // namespace tov
