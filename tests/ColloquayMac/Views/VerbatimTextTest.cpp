// Names, titles and service replies show as the characters they hold, in every kind of widget
// that shows them: markup stays text, and "&" makes no keyboard shortcut.

#include "ColloquayMac/Library/CorrectionRuleRow.h"
#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Library/MergePersonSheet.h"
#include "ColloquayMac/Library/SourceMeetingLabel.h"
#include "ColloquayMac/Library/SplitPersonSheet.h"
#include "ColloquayMac/Notes/NotesPanel.h"
#include "ColloquayMac/Shell/ElidedLabel.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Sidebar/SidebarView.h"
#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovCore/LLM/OutputLanguage.h"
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
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tov {
namespace {

using namespace tov::test;

const QString userText = QStringLiteral("A&B");

class VerbatimTextTest : public ModelOverLoopback {
protected:
  void SetUp() override {
    ModelOverLoopback::SetUp();
    database().renameMeeting(m_home.weekly.id, userText, MeetingTitleSource::manual, now());
    (void)database().createProject(userText, QString(), now());
    loadMeetings();
    ASSERT_TRUE(eventually([&] {
      for (const ProjectRecord& project : model().projects())
        if (project.name == userText)
          return true;
      return false;
    }));
  }

  void TearDown() override {
    m_views.clear();
    ModelOverLoopback::TearDown();
  }

  // A shown view that the case reads; owned by the test.
  template <typename View>
  View& keep(std::unique_ptr<View> view) {
    view->show();
    View& shown = *view;
    m_views.push_back(std::move(view));
    return shown;
  }

  std::vector<std::unique_ptr<QObject>> m_views;
};

// Each kind of widget with the text "A&B" from a meeting title, a project, a person, an
// alias or a correction rule: it shows "A&B" and takes no Alt+B.
TEST_F(VerbatimTextTest, AmpersandInUserTextShowsInEveryKindOfWidget) {
  struct Case {
    const char* kind;
    std::function<ShownTitle()> shown;
  };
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
         std::unique_ptr<QMenu> menu(sidebar.makeMeetingMenu(m_home.interview));
         QStringList titles;
         for (QAction* action : namedChild<QMenu>(*menu, "moveMenu").actions())
           if (shownTitle(action->text()).text == userText)
             return shownTitle(action->text());
           else
             titles << action->text();
         ADD_FAILURE() << "no item among " << titles.join(u'|').toStdString();
         return ShownTitle{};
       }},
      {"tab",
       [&] {
         auto& tabs = keep(std::make_unique<QTabBar>());
         tabs.addTab(verbatimTitle(userText));
         return shownTitle(tabs.tabText(0));
       }},
      {"label (a correction rule)",
       [&] {
         auto& row = keep(std::make_unique<CorrectionRuleRow>(CorrectionRuleRecord{
             .isGlobal = true, .fromText = userText, .toText = QStringLiteral("x"), .enabled = true}));
         const auto& label = namedChild<QLabel>(row, "fromText");
         return ShownTitle{shownText(label),
                           label.buddy() && !QKeySequence::mnemonic(label.text()).isEmpty()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.shown(), (ShownTitle{userText, false}));
  }
}

// Markup in outside text is shown as its characters where Qt would take it for markup by its
// look: the reason a notes run stopped, a tooltip of a shortened name and both texts of a
// message box.
TEST_F(VerbatimTextTest, MarkupInOutsideTextShowsAsTypedInLabelsTooltipsAndMessages) {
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
  database().saveBriefingJob(m_home.interview.id, job, QStringLiteral("config"),
                             BriefingTrigger::manual, now());
  NotesPanel panel(model(), *database().fetchMeetingSnapshot(m_home.interview.id));
  panel.show();
  QLabel* reason = nullptr;
  ASSERT_TRUE(eventually([&] {
    reason = panel.findChild<QLabel*>(QStringLiteral("notesStopReason"));
    return reason != nullptr;
  }));
  EXPECT_EQ(shownText(*reason), markup);

  ElidedLabel elided(Qt::ElideMiddle);
  elided.setFullText(markup);
  EXPECT_EQ(shownToolTip(elided.toolTip()), markup);

  QWidget parent;
  QMessageBox* box = askToConfirm(&parent, QStringLiteral("confirm"), markup, markup + u'\n' + userText,
                                  QStringLiteral("删除"), [] {});
  QStringList shown;
  for (const QLabel* label : box->findChildren<QLabel*>())
    if (label->isVisibleTo(box))
      shown << shownText(*label);
  EXPECT_TRUE(shown.contains(markup)) << shown.join(u'|').toStdString();
  EXPECT_TRUE(shown.contains(markup + u'\n' + userText)) << shown.join(u'|').toStdString();
  EXPECT_EQ(box->informativeText(), markup + u'\n' + userText);
  delete box;
}

} // namespace
} // namespace tov
