// The multi-selection page and the export sheet over a seeded home and a real export
// folder: what they show for each kind of export, which changes recount, and that nothing
// closes the sheet while an export runs.

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Sheets/ExportSheet.h"
#include "ColloquayMac/Sheets/MultiSelectionView.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

class ExportViewsTest : public ModelOverLoopback {
protected:
  void SetUp() override {
    ModelOverLoopback::SetUp();
    // A skip in the base's SetUp returns from that function alone, so without this check the setup
    // below would still run for a skipped test.
    if (IsSkipped())
      return;
    // A QSettings built without arguments finds its store by these two names, so they are set
    // before the first one is made.
    QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
    QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
    // The settings of this home, not of an earlier test's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.home() + "/../config");
    QSettings().clear();
    // The folder's name comes back in the sheet's folder tooltip, which the tests below compare
    // literally.
    const QString vault = QDir(m_home.home()).filePath(QStringLiteral("Obsidian 库"));
    ASSERT_TRUE(QDir().mkpath(vault));
    QSettings defaults;
    saveDefaultExportFolder(defaults, vault);
  }
  // Opens the sheet's state for `entry` and waits for its count.
  void present(const ExportEntry& entry) {
    // Presenting and counting end separately: the task leaves a sheet state behind, and its file
    // count may still be running. The state is asserted first because the wait dereferences it.
    runToEnd(model().presentExport(entry));
    ASSERT_TRUE(model().exportSheet()) << model().errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(eventually([&] { return !model().exportSheet()->isCounting; }));
  }
  // Searches by object name at any depth and finds hidden children too, so a test can also check
  // that a widget is not visible.
  template <typename T>
  static T& child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
};

TEST_F(ExportViewsTest, TheMultiSelectionPageCountsAndExportsExactlyTheSelection) {
  MultiSelectionView page(model(), {m_home.weekly.id, m_home.budget.id});
  page.resize(640, 480);
  EXPECT_EQ(child<QLabel>(page, "selectionTitle").text(), QStringLiteral("已选择 2 场会议"));
  auto& button = child<QPushButton>(page, "exportSelection");
  EXPECT_EQ(button.text(), QStringLiteral("导出 2 场会议…"));
  EXPECT_TRUE(button.isEnabled());
  saveShot(page, QStringLiteral("multi-selection"));

  const QStringList three = {m_home.weekly.id, m_home.interview.id, m_home.budget.id};
  // The ids are replaced on the living page, and `button` was fetched before that, so the new
  // title must appear on the same widget and not on a rebuilt one.
  page.setProperty("meetingIDs", three);
  EXPECT_EQ(child<QLabel>(page, "selectionTitle").text(), QStringLiteral("已选择 3 场会议"));
  EXPECT_EQ(button.text(), QStringLiteral("导出 3 场会议…"));

  button.click();
  ASSERT_TRUE(eventually([&] { return model().exportSheet().has_value(); }));
  const ExportSheetState& state = *model().exportSheet();
  EXPECT_EQ(state.selectionCount, 3);
  QStringList selected;
  // The state keeps the ids in several lists. They are joined and sorted, as is the expectation,
  // because only the membership matters here: none lost, none added, none doubled.
  for (const QStringList& ids : state.selection)
    selected += ids;
  selected.sort();
  QStringList expected = three;
  expected.sort();
  EXPECT_EQ(selected, expected);
  EXPECT_TRUE(state.spansSeveralProjects());
}

// Follows one sheet from a single meeting to its project and back, using the model's plan
// generation to tell which clicks start a new count. The steps build on each other, so their order
// matters.
TEST_F(ExportViewsTest, AMeetingExportOffersTheProjectAndItsLibraryThere) {
  present(ExportEntry::meeting(m_home.weekly.id));
  ExportSheet sheet(model());
  // A widget reports itself visible only while its ancestors are shown, so the sheet goes up
  // before any visibility is checked.
  sheet.show();
  auto& export_ = child<QPushButton>(sheet, "export");
  // The expected title is made from the model's own count, so this holds whatever number of files
  // the seeded home yields.
  EXPECT_EQ(export_.text(), AppModel::exportButtonTitle(model().exportSheet()->fileCount));
  EXPECT_TRUE(export_.isEnabled());
  EXPECT_TRUE(child<QWidget>(sheet, "scopePicker").isVisible());
  EXPECT_FALSE(child<QLabel>(sheet, "scopeLabel").isVisible());
  auto& meetingScope = child<QAbstractButton>(sheet, "scope0");
  auto& projectScope = child<QAbstractButton>(sheet, "scope1");
  EXPECT_EQ(meetingScope.text(), QStringLiteral("这一场"));
  EXPECT_EQ(projectScope.text(), QStringLiteral("整个项目「产品评审」（2 场）"));
  EXPECT_TRUE(meetingScope.isChecked());
  // The chosen scope shows as chosen in either appearance.
  expectChosenSegmentStandsOut({&meetingScope, &projectScope}, meetingScope);
  auto& sediment = child<QCheckBox>(sheet, "sedimentToggle");
  EXPECT_TRUE(sediment.isVisible());
  // At the scope of one meeting the library switch is shown but cannot be used; it becomes
  // available once the scope is the project.
  EXPECT_FALSE(sediment.isEnabled());
  EXPECT_EQ(child<QLabel>(sheet, "folderName").toolTip(), QStringLiteral("Obsidian 库 / 产品评审"));
  saveShot(sheet, QStringLiteral("export-sheet-meeting"));

  // Changes that leave the requests as they are start no count.
  const std::int64_t generation = model().exportPlanGeneration();
  child<QCheckBox>(sheet, "makeDefaultToggle").click();
  EXPECT_TRUE(model().exportSheet()->makeDefault);
  EXPECT_EQ(model().exportPlanGeneration(), generation);

  // Widening to the project counts again and lets the library go along.
  projectScope.click();
  EXPECT_EQ(model().exportSheet()->scope, ExportScope::project);
  EXPECT_EQ(model().exportPlanGeneration(), generation + 1);
  // The button waits for the count (which a fast worker may already have ended).
  EXPECT_EQ(export_.isEnabled(), !model().exportSheet()->isCounting);
  ASSERT_TRUE(eventually([&] { return !model().exportSheet()->isCounting; }));
  EXPECT_TRUE(sediment.isEnabled());
  sediment.click();
  EXPECT_TRUE(model().exportSheet()->includeSediment);
  // With g as the generation at the start, the default-folder click leaves g, the project scope
  // makes it g + 1, and the library makes it g + 2.
  EXPECT_EQ(model().exportPlanGeneration(), generation + 2);
  ASSERT_TRUE(eventually([&] { return !model().exportSheet()->isCounting; }));

  // Back to the one meeting: the library switch keeps its value but leaves the requests.
  meetingScope.click();
  ASSERT_TRUE(eventually([&] { return !model().exportSheet()->isCounting; }));
  // Returning to the meeting may itself have moved the generation, so a new baseline is read here
  // rather than worked out from the first one.
  const std::int64_t afterScope = model().exportPlanGeneration();
  // click() does nothing on a disabled button, so the switch is enabled by force to let the click
  // through and show that the library no longer affects the plan at this scope.
  sediment.setEnabled(true);
  sediment.click();
  EXPECT_EQ(model().exportPlanGeneration(), afterScope);

  // Nothing to write: 0 files at once, and no export.
  for (const char* name : {"notesToggle", "outlineToggle", "transcriptToggle"})
    child<QCheckBox>(sheet, name).click();
  // Checked straight after the clicks without waiting: with all three parts off and the library
  // out of scope, the zero must be there at once and no count may be left running.
  EXPECT_EQ(model().exportSheet()->fileCount, 0);
  EXPECT_FALSE(model().exportSheet()->isCounting);
  EXPECT_EQ(export_.text(), QStringLiteral("导出 0 个文件"));
  EXPECT_FALSE(export_.isEnabled());
}

// These two meetings share no project, so there is no scope to widen to and no library to add. The
// sheet shows a plain label in place of the picker, and the tooltip names the export folder
// without a project folder after it.
TEST_F(ExportViewsTest, ASelectionAcrossProjectsShowsItsLabelAndTheFolderAlone) {
  present(ExportEntry::meetings({m_home.weekly.id, m_home.budget.id}));
  ExportSheet sheet(model());
  sheet.show();
  EXPECT_FALSE(child<QWidget>(sheet, "scopePicker").isVisible());
  EXPECT_EQ(child<QLabel>(sheet, "scopeLabel").text(), QStringLiteral("选中的 2 场"));
  EXPECT_FALSE(child<QCheckBox>(sheet, "sedimentToggle").isVisible());
  EXPECT_EQ(child<QLabel>(sheet, "folderName").toolTip(), QStringLiteral("Obsidian 库"));
  saveShot(sheet, QStringLiteral("export-sheet-selection"));
}

TEST_F(ExportViewsTest, NothingClosesTheSheetWhileItExports) {
  present(ExportEntry::projectSediment(m_home.project.id));
  ExportSheet sheet(model());
  sheet.open();
  // Entering through a project's library presets the switches: the library is on and the
  // transcript is off.
  EXPECT_TRUE(child<QCheckBox>(sheet, "sedimentToggle").isChecked());
  EXPECT_FALSE(child<QCheckBox>(sheet, "transcriptToggle").isChecked());
  // The flag is set by hand and no export runs, so the sheet stays in its exporting state for as
  // long as the checks need.
  model().editExportSheet([](ExportSheetState& state) { state.isExporting = true; });
  saveShot(sheet, QStringLiteral("export-sheet-exporting"));
  expectOneSpinner(sheet);
  // Escape and close() are two separate ways out of a dialog, and both have to be refused while
  // the flag is set.
  QTest::keyClick(&sheet, Qt::Key_Escape);
  sheet.close();
  EXPECT_TRUE(model().exportSheet());
  EXPECT_FALSE(child<QPushButton>(sheet, "cancel").isEnabled());
  EXPECT_FALSE(child<QPushButton>(sheet, "export").isEnabled());

  // With the flag cleared, the same key dismisses the sheet. This shows that the earlier Escape
  // was held back by the export and did not simply miss the sheet.
  model().editExportSheet([](ExportSheetState& state) { state.isExporting = false; });
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_FALSE(model().exportSheet());
}

// The main window shows the sheet exactly while the model holds its state, and the result
// alert with the file manager's button only when something was written, its words whole, under
// the warning symbol when a file failed (it showed the application's mark whatever happened).
TEST_F(ExportViewsTest, TheWindowFollowsTheSheetStateAndShowsTheResult) {
  ContentView view(model());
  view.resize(900, 600);
  view.show();
  present(ExportEntry::projectMeetings(m_home.project.id));
  // The view is never told of the sheet directly; it reacts to the model, so both its appearance
  // and its removal are waited for.
  ASSERT_TRUE(eventually([&] { return view.exportSheet() && view.exportSheet()->isVisible(); }));
  model().dismissExportSheet();
  ASSERT_TRUE(eventually([&] { return view.exportSheet() == nullptr; }));

  struct Case {
    const char* name;
    ExportOutcome outcome;
    QString message;
    QStringList buttons;
    QMessageBox::Icon icon;
    const char* shot;
  };
  // All three outcomes carry a root path, so the file manager's button must depend on the written
  // files: one written gives two buttons, none written gives only the closing one. The icon
  // depends on failures instead, so one written and one failed gives both the button and the
  // warning.
  const Case cases[] = {
      {"written, an old file removed",
       {.written = {QStringLiteral("产品评审/会议/周会.md")}, .rootPath = m_home.home(),
        .removed = {QStringLiteral("产品评审/会议/旧.md")}},
       QStringLiteral("已导出 1 个文件\n已清理 1 个改名前的旧文件"),
       {QStringLiteral("在文件管理器中显示"), QStringLiteral("好")}, QMessageBox::Information,
       "export-result-2"},
      {"nothing written",
       {.failures = {{QStringLiteral("产品评审/会议/周会.md"), QStringLiteral("没有写入权限")}},
        .rootPath = m_home.home()},
       QStringLiteral("导出失败：没有写入权限"), {QStringLiteral("好")}, QMessageBox::Warning,
       "export-result-1"},
      {"one written, one failed",
       {.written = {QStringLiteral("产品评审/会议/周会.md")},
        .failures = {{QStringLiteral("产品评审/会议/访谈.md"), QStringLiteral("没有写入权限")}},
        .rootPath = m_home.home()},
       QStringLiteral("已导出 1 个文件，1 个失败：\n产品评审/会议/访谈.md（没有写入权限）"),
       {QStringLiteral("在文件管理器中显示"), QStringLiteral("好")}, QMessageBox::Warning,
       "export-result-partial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setExportResult(c.outcome);
    ASSERT_TRUE(eventually([&] { return view.exportResultAlert() && view.exportResultAlert()->isVisible(); }));
    QMessageBox& alert = *view.exportResultAlert();
    EXPECT_EQ(alert.informativeText(), c.message);
    expectAlertKeepsWordsWhole(alert, QStringLiteral("导出结果"), c.message);
    QStringList buttons;
    for (const QAbstractButton* button : alert.buttons())
      buttons << button->text();
    // A message box arranges its buttons by the platform's convention, so both lists are sorted
    // and only the set of titles is compared.
    buttons.sort();
    QStringList expected = c.buttons;
    expected.sort();
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(alert.icon(), c.icon);
    saveShot(alert, QString::fromLatin1(c.shot));
    QTest::keyClick(&alert, Qt::Key_Escape);
    // Closing the alert must also clear the result in the model. Waiting for that lets the next
    // case begin with no result, so its alert is not mistaken for this one.
    ASSERT_TRUE(eventually([&] { return !model().exportResult(); }));
  }
}

} // namespace
} // namespace tov
