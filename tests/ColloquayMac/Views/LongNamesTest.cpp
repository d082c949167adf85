// Names of 10,000 characters (a project, a person, a speech and a language-model service, a
// prompt template, a model) in every sheet, page and menu that lists names: none grows wider
// than the screen, and each still shows the name's beginning.

#include "ColloquayMac/Knowledge/PersonCandidateCard.h"
#include "ColloquayMac/Model/ExportEntry.h"
#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Library/MergePersonSheet.h"
#include "ColloquayMac/Library/TodosPage.h"
#include "ColloquayMac/Notes/NotesPanel.h"
#include "ColloquayMac/Notes/RegenerateSheet.h"
#include "ColloquayMac/Recording/NewRecordingView.h"
#include "ColloquayMac/Sheets/ExportSheet.h"
#include "ColloquayMac/Sheets/ImportSheet.h"
#include "ColloquayMac/Shell/ElidedLabel.h"
#include "ColloquayMac/Shell/MenuBarExtra.h"
#include "ColloquayMac/Shell/MenuBarTicker.h"
#include "ColloquayMac/Sidebar/SidebarView.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovStore/Records/SedimentCandidateRecord.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tov {
namespace {

using namespace tov::test;

// Pads `start` to exactly 10,000 UTF-16 units: "Project 项目" has 10, so 9,990 of 长 follow. The
// beginnings differ from name to name, so a text can be traced back to its name by its first
// characters alone.
QString longName(const QString& start) {
  return start + QString(10'000 - start.size(), u'长');
}

// A started app whose project, people, services, template and note version all carry long names.
// SetUp writes them to the database and waits until the model has caught up; the views a case
// opens are kept alive until TearDown.
class LongNames : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(Service::secretService);
    // The settings of this home, not of an earlier test's, with a default export folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, app.home.home() + "/../config");
    // setPath affects only QSettings objects made after it, so the path is set first and the
    // settings at that place are then emptied.
    QSettings().clear();
    // This folder's name comes back in the export sheet, whose folder line must begin with "导出 / "
    // and then the project's name.
    const QString vault = QDir(app.home.home()).filePath(QStringLiteral("导出"));
    ASSERT_TRUE(QDir().mkpath(vault));
    QSettings defaults;
    // Saved before the app starts, so the default folder is already in the settings when the model
    // comes up.
    saveDefaultExportFolder(defaults, vault);
    app.start(true);
    AppDatabase& database = app.database();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_project = database.createProject(m_projectName, QString(), now);
    m_meeting = app.home.weekly;
    // Changes the database row alone: m_meeting is a copy taken before the move, so later code
    // uses just its ID.
    database.moveMeetingToProject(m_meeting.id, m_project.id, false, now);
    m_person = database.createPerson(m_project.id, m_personName, {}, {}, {}, {}, now);
    m_other = database.createPerson(m_project.id, m_otherName, {}, {}, {}, {}, now);
    app.addSpeechService(m_speechName, QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
    EngineEnvironment& engine = *app.model->environment().engine;
    database.saveProviderConfig(std::nullopt, OpenAIChatLLM::descriptor(), std::nullopt, m_modelName,
                                {{QStringLiteral("endpoint"), QStringLiteral("http://127.0.0.1:9/v1")},
                                 {QStringLiteral("model"), QStringLiteral("m")},
                                 {QStringLiteral("apiKey"), QStringLiteral("sk-long-names")}},
                                true, engine.credentials(), now);
    // The service was written directly to the database, so the model is asked to read its list
    // again before a picker is filled from it.
    app.model->refreshProviderConfigs();
    // The regenerate sheet must list this template. The note version saved next carries the long
    // model name, which the versions menu must show.
    database.createPromptTemplate(PromptKind::notes, m_templateName, PromptMode::append,
                                  QStringLiteral("要点"), now);
    (void)database.saveNoteVersion({.meetingID = m_meeting.id,
                                    .source = NoteSource::correction,
                                    .jobID = std::nullopt,
                                    .basedOnVersionID = std::nullopt,
                                    .form = NoteForm::synthesis,
                                    .detailLevel = DetailLevel::balanced,
                                    .modelName = m_modelName,
                                    .body = QStringLiteral("## 纪要"),
                                    .promptTemplateName = std::nullopt},
                                   now);
    // The model follows the database with a delay. Both the project and the meeting's new place in
    // it must have arrived, or the first views would be built from the old lists.
    ASSERT_TRUE(eventually([&] {
      // Held in locals so that begin and end belong to one and the same list.
      const QList<ProjectRecord> projects = app.model->projects();
      const QList<MeetingRecord> meetings = app.model->meetings();
      return std::any_of(projects.begin(), projects.end(),
                         [&](const ProjectRecord& p) { return p.id == m_project.id; }) &&
             std::any_of(meetings.begin(), meetings.end(), [&](const MeetingRecord& m) {
               return m.id == m_meeting.id && m.projectID == m_project.id;
             });
    }));
  }
  // GoogleTest calls this even when SetUp failed, hence the checks for a drive and a model. The
  // recording stops first, while its session still exists; then the model's sheets are closed and
  // the views are destroyed.
  void TearDown() override {
    if (m_drive)
      m_drive->stop();
    m_drive.reset();
    if (app.model) {
      app.model->closeImportSheet();
      app.model->dismissExportSheet();
    }
    m_shown.clear();
  }

  AppModel& model() { return *app.model; }

  // A view the case measures; owned by the test.
  template <typename View>
  View& keep(std::unique_ptr<View> view) {
    // The reference is taken before the pointer moves into the vector. It stays valid when the
    // vector grows, because only the unique_ptr moves and the view itself stays put.
    View& kept = *view;
    m_shown.push_back(std::move(view));
    return kept;
  }
  // Finds the entry whose text is the whole name. A missing entry gives an empty string, which
  // then fails the check of its beginning.
  static QString itemText(const QComboBox& picker, const QString& name) {
    const int at = picker.findText(name);
    return at < 0 ? QString() : picker.itemText(at);
  }
  // Matches anywhere in the text, because some items put other words before the name. The first
  // match wins, and no match gives an empty string.
  static QString menuItem(const QMenu& menu, const QString& start) {
    for (const QAction* action : menu.actions())
      if (action->text().contains(start))
        return action->text();
    return {};
  }

  // Declared before the views and the drive, so it is destroyed after them; they work on its
  // model.
  RecordingModel app;
  const QString m_projectName = longName(QStringLiteral("Project 项目"));
  const QString m_personName = longName(QStringLiteral("Person 人员"));
  const QString m_otherName = longName(QStringLiteral("Other 另一人"));
  const QString m_speechName = longName(QStringLiteral("Speech 转写"));
  const QString m_modelName = longName(QStringLiteral("Model 模型"));
  const QString m_templateName = longName(QStringLiteral("Template 模板"));
  ProjectRecord m_project;
  MeetingRecord m_meeting;
  PersonRecord m_person;
  PersonRecord m_other;
  // Held as QObject because not everything kept here is a widget to be measured: the tray's ticker
  // is kept too. Deletion goes through QObject's virtual destructor.
  std::vector<std::unique_ptr<QObject>> m_shown;
  std::unique_ptr<SessionDriver> m_drive;
};

// How wide what a case opens is: a sheet or page at least its layout's minimum (what it needs
// to show all of itself), a menu or an open list its own width.
enum class Kind { sheet, menu };

// What a case hands to the loop. The widget is not owned here: it is a kept view or belongs to
// one.
struct Shown {
  QWidget* widget = nullptr;
  Kind kind = Kind::sheet;
  QStringList texts;  // where the long names show: each must begin with its name's start
};

// Each case opens one view and returns it with the texts that should show a long name. The loop
// compares the beginnings and then measures the width. The cases run in the order listed and share
// state, so they cannot be reordered freely.
TEST_F(LongNames, NoSheetPageOrMenuGrowsWiderThanTheScreen) {
  const QString speechStart = m_speechName.left(9);
  const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
  // Set by the first case and used by the second, which opens a list on that same sheet.
  ImportSheet* importSheet = nullptr;
  struct Case {
    const char* name;
    std::function<Shown()> open;
    QStringList starts;  // the names' beginnings, one for each of the shown texts
  };
  const std::vector<Case> cases{
      {"import sheet: project and service pickers",
       [&] {
         const QString file = QDir(app.home.home()).filePath(QStringLiteral("议程.txt"));
         // Opening for writing creates an empty file, and the temporary QFile closes it at the end
         // of the statement. The import needs a file that exists.
         QFile(file).open(QIODevice::WriteOnly);
         model().prepareImport({QUrl::fromLocalFile(file)}, m_project.id);
         // The import is prepared in the background, and the sheet is built only once the model
         // has its state.
         EXPECT_TRUE(eventually([&] { return model().importSheet().has_value(); }, std::chrono::seconds(20)));
         auto& sheet = keep(std::make_unique<ImportSheet>(model(), [] {}));
         importSheet = &sheet;
         return Shown{&sheet, Kind::sheet,
                      {namedChild<QComboBox>(sheet, "projectPicker").currentText(),
                       itemText(namedChild<QComboBox>(sheet, "configPicker"), m_speechName)}};
       },
       {m_projectName.left(10), speechStart}},
      {"import sheet: the project list opened",
       [&] {
         auto& picker = namedChild<QComboBox>(*importSheet, "projectPicker");
         picker.showPopup();
         // An opened list is a window of its own, so its width is taken from there and not from
         // the picker.
         QWidget* list = picker.view()->window();
         return Shown{list, Kind::menu, {picker.currentText()}};
       },
       {m_projectName.left(10)}},
      {"export sheet: a meeting or its project",
       [&] {
         // Presenting has to finish before the sheet is built, since the sheet takes its content
         // from the model.
         runToEnd(model().presentExport(ExportEntry::meeting(m_meeting.id)));
         auto& sheet = keep(std::make_unique<ExportSheet>(model()));
         QString project;
         // Finds the choice for the whole project by its first words and keeps what follows the 「,
         // so "整个项目「Project 项目…" becomes "Project 项目…". With no such choice the text stays empty
         // and the check fails.
         for (QAbstractButton* segment : namedChild<QWidget>(sheet, "scopePicker").findChildren<QAbstractButton*>())
           if (segment->text().startsWith(QStringLiteral("整个项目")))
             project = segment->text().mid(segment->text().indexOf(u'「') + 1);
         // The label may draw a shortened text, so its full text is read.
         return Shown{&sheet, Kind::sheet, {project, namedChild<ElidedLabel>(sheet, "folderName").fullText()}};
       },
       {m_projectName.left(10), QStringLiteral("导出 / ") + m_projectName.left(10)}},
      {"export sheet: a project",
       [&] {
         // Ends the meeting export of the case before, so that the model can present the project
         // instead.
         model().dismissExportSheet();
         runToEnd(model().presentExport(ExportEntry::projectMeetings(m_project.id)));
         auto& sheet = keep(std::make_unique<ExportSheet>(model()));
         const QString scope = namedChild<ElidedLabel>(sheet, "scopeLabel").fullText();
         return Shown{&sheet, Kind::sheet, {scope.mid(scope.indexOf(u'「') + 1)}};
       },
       {m_projectName.left(10)}},
      {"new recording form: project and service pickers",
       [&] {
         auto& form = keep(std::make_unique<NewRecordingView>(model(), NewRecordingView::Actions{}));
         auto& projects = namedChild<QComboBox>(form, "projectPicker");
         // Chosen by project ID, so the choice does not depend on how the entry's text is written
         // or cut.
         projects.setCurrentIndex(projects.findData(m_project.id));
         return Shown{&form, Kind::sheet,
                      {projects.currentText(), itemText(namedChild<QComboBox>(form, "configPicker"), m_speechName)}};
       },
       {m_projectName.left(10), speechStart}},
      {"regenerate sheet: service and template pickers",
       [&] {
         auto& sheet = keep(std::make_unique<RegenerateSheet>(model(), m_meeting.id, NoteForm::synthesis,
                                                              DetailLevel::balanced));
         return Shown{&sheet, Kind::sheet,
                      {itemText(namedChild<QComboBox>(sheet, "regenerateConfig"), m_modelName),
                       itemText(namedChild<QComboBox>(sheet, "regenerateTemplate"), m_templateName)}};
       },
       {m_modelName.left(8), m_templateName.left(11)}},
      {"merge sheet: the person picker and the name to keep",
       [&] {
         auto& sheet = keep(std::make_unique<MergePersonSheet>(
             model(), m_person, QList<PersonRecord>{m_other}, [](const PersonRecord&, const PersonRecord&) {}));
         auto& picker = namedChild<QComboBox>(sheet, "mergeTarget");
         // Entry 1 is the other person. Choosing it gives the second of the two names to keep
         // something to show.
         picker.setCurrentIndex(1);
         return Shown{&sheet, Kind::sheet,
                      {picker.currentText(), namedChild<QRadioButton>(sheet, "keepThis").text(),
                       namedChild<QRadioButton>(sheet, "keepOther").text()}};
       },
       {m_otherName.left(9), m_personName.left(9), m_otherName.left(9)}},
      {"todo page: the owner picker",
       [&] {
         auto& page = keep(std::make_unique<TodosPage>(model(), m_project.id));
         // The owner list fills after the page is built, so the people are waited for.
         EXPECT_TRUE(eventually([&] { return page.findChild<QComboBox*>("ownerPicker")->count() >= 3; }));
         return Shown{&page, Kind::sheet, {itemText(namedChild<QComboBox>(page, "ownerPicker"), m_personName)}};
       },
       {m_personName.left(9)}},
      {"sidebar: the projects to move a meeting to",
       [&] {
         auto& sidebar = keep(std::make_unique<SidebarView>(model()));
         // The sidebar's child, gone with it.
         QMenu* menu = sidebar.makeMeetingMenu(app.home.budget);
         auto& move = namedChild<QMenu>(*menu, "moveMenu");
         return Shown{&move, Kind::menu, {menuItem(move, m_projectName.left(10))}};
       },
       {m_projectName.left(10)}},
      {"notes: the versions menu",
       [&] {
         auto& panel = keep(std::make_unique<NotesPanel>(model(), *app.database().fetchMeetingSnapshot(m_meeting.id)));
         panel.show();
         // The menu can be absent or still empty until the versions have loaded, so both are
         // checked on every try.
         EXPECT_TRUE(eventually([&] { return panel.versionsMenu() && !panel.versionsMenu()->actions().isEmpty(); }));
         QMenu* menu = panel.versionsMenu();
         const QString item = menuItem(*menu, m_modelName.left(8));
         // Drops whatever the item says before the model's name, so that the name can be compared
         // from its beginning.
         return Shown{menu, Kind::menu, {item.mid(item.indexOf(m_modelName.left(8)))}};
       },
       {m_modelName.left(8)}},
      {"knowledge: the people a candidate may be",
       [&] {
         // The two people are passed in directly, so the merge menu can be read as soon as the
         // card exists.
         auto& card = keep(std::make_unique<PersonCandidateCard>(
             model(), SedimentCandidateRecord{}, PersonCandidate{.name = QStringLiteral("张")},
             QList<PersonRecord>{m_person, m_other}, [](std::chrono::milliseconds) {}));
         QMenu& menu = *namedChild<QToolButton>(card, "mergeMenu").menu();
         return Shown{&menu, Kind::menu, {menuItem(menu, m_personName.left(9)), menuItem(menu, m_otherName.left(9))}};
       },
       {m_personName.left(9), m_otherName.left(9)}},
      {"tray: the status line while recording",
       [&] {
         auto ticker = std::make_unique<MenuBarTicker>([] { return QDateTime::currentDateTimeUtc(); });
         ticker->bind(model().session());
         auto& tray = keep(std::make_unique<MenuBarExtra>(*ticker, [] {}));
         // The tray holds a reference to the ticker, so the ticker must outlive this lambda.
         // Moving the pointer leaves the object where it is and the reference valid.
         keep(std::move(ticker));
         tray.setModel(model());
         // A member rather than a local, because the recording has to go on while the menu is
         // measured. TearDown stops it.
         m_drive = std::make_unique<SessionDriver>(model().session());
         m_drive->startRecording();
         // The meeting exists only once the recording runs. It is then moved to the long-named
         // project, so that the status line has a long name to show.
         const QString recorded = model().session().phase().meetingID;
         app.database().moveMeetingToProject(recorded, m_project.id, false, QDateTime::currentDateTimeUtc());
         EXPECT_TRUE(eventually([&] { return !menuItem(tray.menu(), m_projectName.left(10)).isEmpty(); }));
         const QString line = menuItem(tray.menu(), m_projectName.left(10));
         const QString tip = tray.trayIcon().toolTip();
         // The tray icon gives its tooltip as text and not as a widget, so the width is worked out
         // with the tooltip font.
         EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(tip), screen) << "the tooltip";
         // Stepping 2 past the "·" skips the dot and the character after it, which leaves the
         // project's name at the front.
         return Shown{&tray.menu(), Kind::menu,
                      {line.mid(line.indexOf(u'·') + 2), tip.mid(tip.indexOf(u'·') + 2)}};
       },
       {m_projectName.left(10), m_projectName.left(10)}},
  };
  // Numbers the saved pictures. Menu cases take none, so the numbers run on without gaps.
  int shots = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shown shown = c.open();
    ASSERT_NE(shown.widget, nullptr);
    // The loop below indexes both lists together, so a difference in length has to end the test
    // here.
    ASSERT_EQ(shown.texts.size(), c.starts.size());
    for (qsizetype index = 0; index < c.starts.size(); ++index)
      EXPECT_TRUE(shown.texts[index].startsWith(c.starts[index]))
          << "shows " << shown.texts[index].left(40).toStdString();
    int width = 0;
    switch (shown.kind) {
    case Kind::sheet: {
      shown.widget->show();
      QLayout& layout = *shown.widget->layout();
      // Makes the layout compute its sizes now; otherwise the minimum read next could be out of
      // date.
      layout.activate();
      // Its width, what its layout needs at least and, where the layout fixes its size, what
      // the layout asks for.
      width = std::max({shown.widget->width(), layout.totalMinimumSize().width(),
                        layout.sizeConstraint() == QLayout::SetFixedSize ? layout.totalSizeHint().width() : 0});
      // Nor does a picker in it reach past its edge.
      for (const QComboBox* picker : shown.widget->findChildren<QComboBox*>())
        if (picker->isVisibleTo(shown.widget))
          width = std::max(width, picker->mapTo(shown.widget, QPoint(picker->width(), 0)).x());
      saveShot(*shown.widget, QStringLiteral("long-names-%1").arg(shots++));
      break;
    }
    case Kind::menu:
      // Most menus here are never opened and have no settled width yet, so their size hint counts.
      // For the opened list the real width counts as well.
      width = std::max(shown.widget->width(), shown.widget->sizeHint().width());
      break;
    }
    EXPECT_LE(width, screen);
  }
}

// The tooltip `widget` shows for a pointer resting at `at`, or nothing.
QString toolTipAt(QWidget& widget, const QPoint& at) {
  QToolTip::hideText();
  // Sent straight to the widget, so no real pointer and no hover delay are needed. The event
  // carries the point twice: local to find the item, global to place the tip.
  QHelpEvent help(QEvent::ToolTip, at, widget.mapToGlobal(at));
  QApplication::sendEvent(&widget, &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The tooltip on screen, as large as it shows.
QSize shownToolTipSize() {
  // Qt keeps the tooltip's class private, so it is recognised by its class name. With none visible
  // the result is an invalid size of width -1, which the caller's check for a positive width
  // catches.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QTipLabel") && widget->isVisible())
      return widget->size();
  return {};
}

// Two names alike in their first 100 characters look the same where they are cut with "…": each
// cut one tells its whole name in its tooltip, in the pickers, the menus and the merge sheet's
// choices; and the tooltip of a 10,000-character name stays within the screen.
TEST_F(LongNames, ANameCutWithAnEllipsisShowsWholeInItsTooltip) {
  // "Alike 相同" has 8 characters, and 92 more make 100. The names first differ at character 101,
  // past the point where they are cut.
  const QString alike = QStringLiteral("Alike 相同") + QString(92, u'名');
  const QString first = alike + QStringLiteral("甲方");
  const QString second = alike + QStringLiteral("乙方");
  const QDateTime now = QDateTime::currentDateTimeUtc();
  (void)app.database().createProject(first, QString(), now);
  (void)app.database().createProject(second, QString(), now);
  const PersonRecord firstPerson = app.database().createPerson(m_project.id, first, {}, {}, {}, {}, now);
  const PersonRecord secondPerson =
      app.database().createPerson(m_project.id, second, {}, {}, {}, {}, now);
  // Both projects must have reached the model before the sidebar builds its menu from it.
  ASSERT_TRUE(eventually([&] {
    int alikeProjects = 0;
    for (const ProjectRecord& project : model().projects())
      alikeProjects += project.name == first || project.name == second;
    return alikeProjects == 2;
  }));
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();

  // The tooltips a menu shows for its items that begin with `alike`, in order.
  const auto menuTips = [&](QMenu& menu) {
    menu.popup(QPoint(0, 0));
    QStringList tips;
    for (QAction* action : menu.actions())
      if (action->text().startsWith(alike.left(20))) {
        // Confirms that the text really is cut, as otherwise the tooltip would prove nothing.
        EXPECT_TRUE(action->text().endsWith(u'…')) << action->text().toStdString();
        tips.append(toolTipAt(menu, menu.actionGeometry(action).center()));
      }
    menu.hide();
    return tips;
  };
  // The last two characters of each tooltip, in sorted order: a menu lists in its own order.
  const auto endsOf = [](const QStringList& tips) {
    QStringList ends;
    for (const QString& tip : tips)
      ends.append(tip.right(2));
    ends.sort();
    return ends;
  };
  const QStringList bothEnds = endsOf({first, second});
  {
    SCOPED_TRACE("sidebar: the projects to move a meeting to");
    auto& sidebar = keep(std::make_unique<SidebarView>(model()));
    QMenu& move = namedChild<QMenu>(*sidebar.makeMeetingMenu(app.home.budget), "moveMenu");
    EXPECT_EQ(endsOf(menuTips(move)), bothEnds);
  }
  {
    SCOPED_TRACE("knowledge: the people a candidate may be");
    auto& card = keep(std::make_unique<PersonCandidateCard>(
        model(), SedimentCandidateRecord{}, PersonCandidate{.name = QStringLiteral("张")},
        QList<PersonRecord>{firstPerson, secondPerson}, [](std::chrono::milliseconds) {}));
    QMenu& menu = *namedChild<QToolButton>(card, "mergeMenu").menu();
    EXPECT_EQ(endsOf(menuTips(menu)), bothEnds);
  }
  {
    SCOPED_TRACE("merge sheet: the picker, its list and the names to keep");
    // A copy with the new name that is never stored; the sheet works from the records it is given.
    // Its first choice must therefore end in 甲方.
    PersonRecord kept = m_person;
    kept.name = first;
    auto& sheet = keep(std::make_unique<MergePersonSheet>(
        model(), kept, QList<PersonRecord>{secondPerson, m_other},
        [](const PersonRecord&, const PersonRecord&) {}));
    sheet.show();
    auto& picker = namedChild<QComboBox>(sheet, "mergeTarget");
    // Entry 1 is the second of the two alike names and entry 2 the 10,000-character one, in the
    // order the people were passed.
    picker.setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(toolTipAt(picker, picker.rect().center()).endsWith(QStringLiteral("乙方")));
    picker.showPopup();
    QAbstractItemView& list = *picker.view();
    // Tooltips for rows are asked of the viewport, and visualRect is in the viewport's
    // coordinates, so the two fit together.
    EXPECT_TRUE(toolTipAt(*list.viewport(), list.visualRect(list.model()->index(1, 0)).center())
                    .endsWith(QStringLiteral("乙方")));
    picker.hidePopup();
    // The first choice names the person the sheet was opened for, the second the person picked in
    // the list.
    const QList<std::pair<const char*, QString>> choices{{"keepThis", QStringLiteral("甲方")},
                                                         {"keepOther", QStringLiteral("乙方")}};
    for (const auto& [name, end] : choices) {
      SCOPED_TRACE(name);
      auto& choice = namedChild<QRadioButton>(sheet, name);
      EXPECT_TRUE(choice.text().endsWith(u'…')) << choice.text().toStdString();
      EXPECT_LE(choice.mapTo(&sheet, QPoint(choice.width(), 0)).x(), sheet.width());
      // The "…" is in view: the text shown fits the room the style gives it (cut only at the
      // line measure, the end of a name was clipped at the sheet's edge).
      QStyleOptionButton option;
      option.initFrom(&choice);
      option.text = choice.text();
      // The room for the text alone, without the round indicator, so it is narrower than the
      // button.
      const QRect room = choice.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &choice);
      EXPECT_LE(choice.fontMetrics().horizontalAdvance(choice.text()), room.width());
      EXPECT_TRUE(toolTipAt(choice, choice.rect().center()).endsWith(end));
    }

    SCOPED_TRACE("a 10,000-character name");
    // The second choice follows the picker, so it now stands for the person with the
    // 10,000-character name.
    picker.setCurrentIndex(2);
    QApplication::processEvents();
    auto& choice = namedChild<QRadioButton>(sheet, "keepOther");
    const QString tip = toolTipAt(choice, choice.rect().center());
    EXPECT_TRUE(tip.startsWith(m_otherName.left(9)));
    // Measured while the tip is still up, before it is hidden below. Height matters as much as
    // width here, since a name wrapped over many lines could run off the bottom of the screen.
    const QSize shown = shownToolTipSize();
    EXPECT_GT(shown.width(), 0);
    EXPECT_LE(shown.width(), screen.width()) << "wide";
    EXPECT_LE(shown.height(), screen.height()) << "tall";
    QToolTip::hideText();
  }
}

} // namespace
} // namespace tov
