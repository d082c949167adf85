// The export actions of the model over a real store and real export folders: opening the
// sheet (asking for a first folder, forgetting an unusable one), counting its files, running
// the export, and the texts of the result.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Model/ExportSourceLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

namespace tov {
namespace {

using namespace tov::test;

// A fixture that drives the model's export actions from opening the sheet to the files on disk. A
// test seeds projects and meetings, scripts the folder panel with a fixed answer, opens the sheet
// and waits for its first count, then changes, dismisses or runs the export. The model works
// through coroutines, worker threads and queued results, so the helpers process events until a
// state is reached. The scripted panel belongs to the current model and has to be set again after
// releaseModel(). Expected file counts come from a separate ExportSourceLoader over the same
// database, not from the sheet.
class ExportActionsTest : public AppModelTest {
protected:
  // Two projects: 客户 A with two meetings (one with notes), 客户 B with one.
  void seed() {
    projectA = database().createProject(QStringLiteral("客户 A"), QString(), instant(0));
    projectB = database().createProject(QStringLiteral("客户 B"), QString(), instant(1));
    // Starts are 10 apart and each meeting's last step falls at most 6 after its start, so a1 ends
    // its steps at 16, before a2 starts at 20. a2 is the one meeting without notes.
    a1 = meetingIn(projectA.id, QStringLiteral("周会"), 10, true);
    a2 = meetingIn(projectA.id, QStringLiteral("评审"), 20, false);
    b1 = meetingIn(projectB.id, QStringLiteral("启动会"), 30, true);
  }
  // Takes a meeting through the store's own steps: started at `at`, finishing at `at` + 5, moved
  // into the project at `at` + 6. The returned id is what the export entries and the expected
  // requests are built from.
  QString meetingIn(const QString& projectID, const QString& title, double at, bool withNotes) {
    const StartedMeeting started = startMeeting(database(), instant(at), CaptureMode::micOnly, title);
    database().markMeetingFinishing(started.id(), instant(at + 5));
    database().moveMeetingToProject(started.id(), projectID, false, instant(at + 6));
    if (withNotes)
      database().write([&](Transaction& tx) {
        insertNoteVersion(tx, started.id() + QStringLiteral("-N"), started.id(), QStringLiteral("## 纪要"), true);
      });
    return started.id();
  }
  // A new folder under the temporary exports folder.
  QString folder(const QString& name) {
    // mkpath also succeeds for a folder that already exists, so a loop may ask for the same name
    // on each pass. It fails where a file has taken the path.
    const QString path = QDir(m_exports.path()).filePath(name);
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  // Stores `path` as the default export folder, as an earlier choice did.
  static void saveDefault(const QString& path) {
    QSettings defaults;
    saveDefaultExportFolder(defaults, path);
  }
  [[nodiscard]] static QString storedDefault() {
    // An absent key reads as an empty string, which the tests take as "no default stored". A new
    // QSettings sees what another instance in this process has written, without a sync.
    return QSettings().value(exportFolderKey()).toString();
  }
  // Answers every folder panel with `answer` (none: cancelled), counting the panels.
  void answerFolderPanelWith(std::optional<QString> answer) {
    // The answer is captured by value because the panel is asked long after this call has
    // returned. The count goes up before the answer is given, so a cancelled panel counts too.
    model().setExportFolderChooser([this, answer]() -> QCoro::Task<std::optional<QString>> {
      ++m_panels;
      co_return answer;
    });
  }
  // Opens the sheet for `entry` and waits for its first count.
  void open(const ExportEntry& entry) {
    runToEnd(model().presentExport(entry));
    // A failed ASSERT leaves only this helper, and it needs a void return type to compile. The
    // model's error text is added to the failure to tell why no sheet opened.
    ASSERT_TRUE(model().exportSheet()) << model().errorMessage().value_or(QString()).toStdString();
    waitForCount();
  }
  void waitForCount() {
    // A missing sheet ends the wait as well, because a count that fails closes the sheet; waiting
    // only for isCounting would then read an empty optional.
    processEventsUntil([&] { return !model().exportSheet() || !model().exportSheet()->isCounting; });
  }
  // Counts what is in the database at the time of the call, so compare it with a sheet only while
  // the meetings are unchanged since the sheet's count. A selection across projects has several
  // requests, whose totals are added.
  [[nodiscard]] int countOf(const QList<ExportRequest>& requests) {
    int total = 0;
    for (const ExportRequest& request : requests)
      total += ExportSourceLoader(environment().engine->database()).countFiles(request);
    return total;
  }
  // Changing the state and counting again are two calls. Tests that change something without
  // effect on the count, such as makeDefault, call editExportSheet alone.
  void edit(const std::function<void(ExportSheetState&)>& change) {
    model().editExportSheet(change);
    model().refreshExportPlan();
  }
  // Lets every count still running on a worker end and deliver its result.
  static void settleCounts() {
    // The order matters: once the pool is idle, the results may still be queued for this thread,
    // and only the event loop delivers them. The loop gives that up to 20 times 5 ms.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  static void expectWrittenUnder(const ExportOutcome& outcome, const QString& root) {
    EXPECT_EQ(outcome.rootPath, root);
    // Without this check an empty list would pass the loop below without looking at a single file.
    EXPECT_FALSE(outcome.written.isEmpty());
    for (const QString& path : outcome.written)
      EXPECT_TRUE(QFileInfo(QDir(root).filePath(path)).isFile()) << path.toStdString();
  }

  ProjectRecord projectA;
  ProjectRecord projectB;
  QString a1, a2, b1;
  QTemporaryDir m_exports;
  int m_panels = 0;
};

TEST_F(ExportActionsTest, AFirstExportAsksForTheFolderThenExportsTheMeetingThere) {
  seed();
  // A cancelled panel is no error: no sheet, no message, and nothing stored, so the next export
  // has to ask again.
  answerFolderPanelWith(std::nullopt);
  runToEnd(model().presentExport(ExportEntry::meeting(a1)));
  EXPECT_EQ(m_panels, 1);
  EXPECT_FALSE(model().exportSheet());
  EXPECT_FALSE(model().errorMessage());
  EXPECT_TRUE(storedDefault().isEmpty());

  const QString vault = folder(QStringLiteral("笔记库"));
  answerFolderPanelWith(vault);
  open(ExportEntry::meeting(a1));
  EXPECT_EQ(m_panels, 2);
  EXPECT_EQ(storedDefault(), vault);
  EXPECT_EQ(model().exportFolderName(), QStringLiteral("笔记库"));
  // A copy, because the sheet is gone after a successful export while its count is still needed
  // for comparison.
  const ExportSheetState sheet = *model().exportSheet();
  EXPECT_EQ(sheet.folderName, QStringLiteral("笔记库"));
  ASSERT_TRUE(sheet.fileCount);
  EXPECT_EQ(*sheet.fileCount, countOf(sheet.requests()));
  EXPECT_GT(*sheet.fileCount, 0);

  runToEnd(model().runExport());
  EXPECT_FALSE(model().exportSheet());
  EXPECT_FALSE(model().errorMessage());
  ASSERT_TRUE(model().exportResult());
  const ExportOutcome outcome = *model().exportResult();
  EXPECT_TRUE(outcome.failures.isEmpty());
  EXPECT_EQ(outcome.written.size(), *sheet.fileCount);
  expectWrittenUnder(outcome, vault);
  EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/客户 A/.colloquay-export.json")));
  // Despite its name, exportFailureText also words a full success; with no failures it gives just
  // the number of files.
  EXPECT_EQ(AppModel::exportFailureText(outcome),
            QStringLiteral("已导出 %1 个文件").arg(outcome.written.size()));
  EXPECT_EQ(AppModel::exportRevealTarget(outcome), vault + QStringLiteral("/客户 A"));
}

TEST_F(ExportActionsTest, AProjectExportGoesToTheDefaultFolderWithoutAsking) {
  seed();
  const QString vault = folder(QStringLiteral("vault"));
  saveDefault(vault);
  // If the model did ask, this answer would cancel the export and open() would fail.
  answerFolderPanelWith(std::nullopt);
  open(ExportEntry::projectMeetings(projectA.id));
  EXPECT_EQ(m_panels, 0);
  const ExportSheetState sheet = *model().exportSheet();
  // The comparison includes the order: a1 started before a2.
  EXPECT_EQ(sheet.requests().first().meetingIDs, (QStringList{a1, a2}));
  // fileCount is optional, and an empty one equals no number, so this also proves that a count has
  // arrived.
  EXPECT_EQ(sheet.fileCount, countOf(sheet.requests()));

  runToEnd(model().runExport());
  ASSERT_TRUE(model().exportResult());
  EXPECT_TRUE(model().exportResult()->failures.isEmpty());
  EXPECT_EQ(model().exportResult()->written.size(), sheet.fileCount);
  expectWrittenUnder(*model().exportResult(), vault);
  EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/客户 B")));
}

TEST_F(ExportActionsTest, TwoMeetingsOfTwoProjectsFillBothProjectFolders) {
  seed();
  const QString vault = folder(QStringLiteral("vault"));
  saveDefault(vault);
  open(ExportEntry::meetings({b1, a1}));
  const ExportSheetState sheet = *model().exportSheet();
  EXPECT_EQ(sheet.selectionCount, 2);
  // One request for each project, although the selection names single meetings.
  ASSERT_EQ(sheet.requests().size(), 2);
  EXPECT_EQ(sheet.fileCount, countOf(sheet.requests()));

  runToEnd(model().runExport());
  ASSERT_TRUE(model().exportResult());
  const ExportOutcome outcome = *model().exportResult();
  EXPECT_TRUE(outcome.failures.isEmpty());
  EXPECT_EQ(outcome.written.size(), sheet.fileCount);
  expectWrittenUnder(outcome, vault);
  for (const QString& project : {QStringLiteral("客户 A"), QStringLiteral("客户 B")}) {
    SCOPED_TRACE(project.toStdString());
    EXPECT_TRUE(QFile::exists(QDir(vault).filePath(project + QStringLiteral("/.colloquay-export.json"))));
    // Written paths are relative to the root and start with the project's folder, so the prefix
    // with its slash shows which project a file belongs to.
    EXPECT_TRUE(std::any_of(outcome.written.begin(), outcome.written.end(),
                            [&](const QString& path) { return path.startsWith(project + u'/'); }));
  }
  EXPECT_EQ(AppModel::exportFailureText(outcome),
            QStringLiteral("已导出 %1 个文件").arg(*sheet.fileCount));
}

// Every change of the requests starts a count; only the newest one's total arrives, and a
// dismissal drops the one still running.
TEST_F(ExportActionsTest, OnlyTheNewestCountReachesTheSheet) {
  seed();
  saveDefault(folder(QStringLiteral("vault")));
  open(ExportEntry::meeting(a1));
  // The totals that ended a count once the second change was made. A fast worker may end
  // the first count before that change; only a total arriving later would be stale.
  QList<std::optional<int>> counts;
  bool counting = false;
  bool secondChangeMade = false;
  QObject::connect(&model(), &AppModel::exportSheetChanged, &model(), [&] {
    const bool now = model().exportSheet() && model().exportSheet()->isCounting;
    // Records only the step from counting to not counting with the sheet still open. Other changes
    // of the sheet also raise the signal, and a dismissal ends a count without a total.
    if (secondChangeMade && counting && !now && model().exportSheet())
      counts << model().exportSheet()->fileCount;
    counting = now;
  });
  const ExportContent transcriptOnly{false, false, true, false};
  const std::int64_t before = model().exportPlanGeneration();
  edit([](ExportSheetState& s) { s.scope = ExportScope::project; });
  secondChangeMade = true;
  edit([&](ExportSheetState& s) { s.content = transcriptOnly; });
  // Each refresh takes a new generation, so two edits add 2, even though only one total may
  // arrive.
  EXPECT_EQ(model().exportPlanGeneration(), before + 2);
  settleCounts();
  // The sheet was opened for a1 alone; the project scope widens the request to both meetings of
  // its project, a1 and a2.
  const int expected = countOf({{projectA.id, {a1, a2}, false, transcriptOnly}});
  // Exactly one entry: a late total of the first edit would make the list longer and fail here.
  EXPECT_EQ(counts, QList<std::optional<int>>{expected});

  // Nothing to write: a count of 0 at once, and no export.
  edit([](ExportSheetState& s) { s.content = {}; });
  // No events are processed since the edit, so the zero must be set within the refresh itself and
  // not by a worker.
  EXPECT_FALSE(model().exportSheet()->isCounting);
  EXPECT_EQ(model().exportSheet()->fileCount, 0);
  EXPECT_EQ(AppModel::exportButtonTitle(model().exportSheet()->fileCount), QStringLiteral("导出 0 个文件"));
  runToEnd(model().runExport());
  EXPECT_TRUE(model().exportSheet());
  EXPECT_FALSE(model().exportSheet()->isExporting);

  edit([&](ExportSheetState& s) { s.content = transcriptOnly; });
  model().dismissExportSheet();
  // Gives the dropped count time to deliver; a late result must neither bring the sheet back nor
  // set an error.
  settleCounts();
  EXPECT_FALSE(model().exportSheet());
  EXPECT_FALSE(model().errorMessage());
}

TEST_F(ExportActionsTest, ACountThatFailsClosesTheSheetWithItsReason) {
  seed();
  saveDefault(folder(QStringLiteral("vault")));
  open(ExportEntry::meeting(a2));
  (void)database().deleteMeeting(a2, instant(100), [](const QString&) {});
  // The open sheet still names the deleted meeting, so this new count cannot load it.
  model().refreshExportPlan();
  processEventsUntil([&] { return !model().exportSheet(); });
  EXPECT_EQ(model().errorMessage(), QStringLiteral("导出失败：会议不存在或已移动"));

  // Building the state fails the same way, and no sheet opens.
  model().setErrorMessage(std::nullopt);
  runToEnd(model().presentExport(ExportEntry::meeting(a2)));
  EXPECT_FALSE(model().exportSheet());
  EXPECT_EQ(model().errorMessage(), QStringLiteral("导出失败：会议不存在或已移动"));
}

TEST_F(ExportActionsTest, AnExportCannotBeClosedOrRepeatedWhileItRuns) {
  seed();
  const QString vault = folder(QStringLiteral("vault"));
  saveDefault(vault);
  open(ExportEntry::meetings({a1, b1}));
  // A QCoro task runs at once up to its first suspension, so isExporting is already set when the
  // call returns. The task is kept unfinished while the test tries to close and repeat the export.
  QCoro::Task<void> running = model().runExport();
  ASSERT_TRUE(model().exportSheet());
  EXPECT_TRUE(model().exportSheet()->isExporting);
  model().dismissExportSheet();
  EXPECT_TRUE(model().exportSheet());
  runToEnd(model().runExport());
  // The second run must end without doing an export; the result appears only once the first task
  // has run to its end.
  EXPECT_FALSE(model().exportResult());
  runToEnd(std::move(running));
  EXPECT_FALSE(model().exportSheet());
  ASSERT_TRUE(model().exportResult());
  expectWrittenUnder(*model().exportResult(), vault);
}

// A default folder that became unusable is reported when an export opens, and no sheet
// opens; the next export asks for a folder. Only a folder that may come back (a volume not
// mounted now) stays stored until a new one is chosen.
TEST_F(ExportActionsTest, AnUnusableDefaultFolderIsReportedAndForgotten) {
  struct Case {
    const char* name;
    std::function<void(const QString& folder)> spoil;
    bool staysStored;
  };
  const Case cases[] = {
      {"replaced by a file", [](const QString& path) {
         ASSERT_TRUE(QDir(path).removeRecursively());
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
       }, false},
      {"gone missing", [](const QString& path) { ASSERT_TRUE(QDir(path).removeRecursively()); }, true},
  };
  seed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default has to be stored before the next model() call, so that a new model starts with
    // it. The chooser is set after that, since it belongs to the new model.
    releaseModel();
    const QString vault = folder(QStringLiteral("vault"));
    saveDefault(vault);
    // Besides checking the name, this creates the model while the folder is still good. Spoiling
    // it earlier would test a default that is unusable at start, which takes another path.
    ASSERT_EQ(model().exportFolderName(), QStringLiteral("vault"));
    answerFolderPanelWith(std::nullopt);
    c.spoil(vault);

    runToEnd(model().presentExport(ExportEntry::meeting(a1)));
    EXPECT_FALSE(model().exportSheet());
    // The failed opening only reports; it does not go on to the panel in the same call.
    EXPECT_EQ(m_panels, 0);
    EXPECT_EQ(model().errorMessage(), QStringLiteral("导出文件夹不可用，请在设置中重新选择"));
    EXPECT_FALSE(model().exportFolderName());
    EXPECT_EQ(storedDefault().isEmpty(), !c.staysStored);

    const QString replacement = folder(QStringLiteral("新库"));
    answerFolderPanelWith(replacement);
    open(ExportEntry::meeting(a1));
    EXPECT_EQ(m_panels, 1);
    EXPECT_EQ(storedDefault(), replacement);
    model().dismissExportSheet();
    model().setErrorMessage(std::nullopt);
    m_panels = 0;
    // Empties the exports folder for the next case: the first one leaves a file named vault, on
    // which mkpath would fail. The error and the panel count are reset for the same reason.
    ASSERT_TRUE(QDir(m_exports.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(m_exports.path()));
  }
}

// A default that was unusable already at start (here: a folder in the trash) shows no name,
// so the first export asks for a folder at once, without a message.
TEST_F(ExportActionsTest, ADefaultUnusableAtStartIsReplacedByTheNextChoice) {
  seed();
  // The folder exists and could be opened, so only its place in the trash makes it unusable.
  const QString trashed = QDir(m_home.dataHome()).filePath(QStringLiteral("Trash/files/vault"));
  ASSERT_TRUE(QDir().mkpath(trashed));
  saveDefault(trashed);
  EXPECT_FALSE(model().exportFolderName());
  const QString replacement = folder(QStringLiteral("新库"));
  answerFolderPanelWith(replacement);
  open(ExportEntry::meeting(a1));
  EXPECT_EQ(m_panels, 1);
  EXPECT_FALSE(model().errorMessage());
  EXPECT_EQ(storedDefault(), replacement);
  EXPECT_EQ(model().exportFolderName(), QStringLiteral("新库"));
}

TEST_F(ExportActionsTest, AOneOffFolderBecomesTheDefaultOnlyWhenAsked) {
  seed();
  for (const bool makeDefault : {false, true}) {
    SCOPED_TRACE(makeDefault ? "made default" : "once only");
    const QString vault = folder(QStringLiteral("vault"));
    saveDefault(vault);
    // A new model reads the default just stored and holds no export result from the pass before.
    releaseModel();
    const QString once = folder(makeDefault ? QStringLiteral("新默认") : QStringLiteral("一次"));
    answerFolderPanelWith(once);
    open(ExportEntry::meeting(a1));
    const std::int64_t generation = model().exportPlanGeneration();
    runToEnd(model().chooseOneOffExportFolder());
    EXPECT_EQ(model().exportSheet()->oneOffFolder, once);
    EXPECT_EQ(model().exportSheet()->folderName, QFileInfo(once).fileName());
    EXPECT_EQ(model().exportPlanGeneration(), generation);  // the folder changes no count
    model().editExportSheet([&](ExportSheetState& s) { s.makeDefault = makeDefault; });

    runToEnd(model().runExport());
    ASSERT_TRUE(model().exportResult());
    expectWrittenUnder(*model().exportResult(), once);
    // In the first pass the stored default stays vault; in the second it becomes the chosen
    // folder. The files go to the chosen folder in both.
    EXPECT_EQ(storedDefault(), makeDefault ? once : vault);
    EXPECT_EQ(model().exportFolderName(), QFileInfo(makeDefault ? once : vault).fileName());
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/客户 A")));
  }
}

// Checks the result texts from hand-built outcomes, with no store, model object or folder, since
// the text functions are static and take all they need as arguments. Each case gives one outcome
// and the three strings expected from it.
TEST(ExportTexts, SummarizeTheOutcome) {
  struct Case {
    const char* name;
    ExportOutcome outcome;
    QString summary;
    QString cleanup;
    QString revealed;
  };
  const QString root = QStringLiteral("/home/u/库");
  const Case cases[] = {
      {"all written, nothing cleaned",
       {.written = {QStringLiteral("客户 A/会议/周会.md")}, .rootPath = root},
       QStringLiteral("已导出 1 个文件"), QString(), root + QStringLiteral("/客户 A")},
      {"three written, two failed",
       {.written = {QStringLiteral("/甲/a.md"), QStringLiteral("甲/b.md"), QStringLiteral("乙/c.md")},
        .failures = {{QStringLiteral("甲/d.md"), QStringLiteral("没有写入权限")},
                     {QStringLiteral("乙/e.md"), QStringLiteral("磁盘空间不足")}},
        .rootPath = root},
       QStringLiteral("已导出 3 个文件，2 个失败：\n甲/d.md（没有写入权限）\n乙/e.md（磁盘空间不足）"),
       QString(), root + QStringLiteral("/甲")},
      {"nothing written",
       {.failures = {{QStringLiteral("乙/x.md"), QStringLiteral("文件夹不存在")},
                     {QStringLiteral("乙/y.md"), QStringLiteral("没有写入权限")}},
        .rootPath = root},
       QStringLiteral("导出失败：文件夹不存在"), QString(), root + QStringLiteral("/乙")},
      {"old files removed and kept, an edit overwritten",
       {.written = {QStringLiteral("甲/新.md")}, .rootPath = root,
        .removed = {QStringLiteral("甲/旧1.md"), QStringLiteral("甲/旧2.md")},
        .keptModified = {QStringLiteral("甲/旧3.md"), QStringLiteral("甲/旧4.md")},
        .overwrittenModified = {QStringLiteral("甲/新.md")}},
       QStringLiteral("已导出 1 个文件"),
       QStringLiteral("\n已清理 2 个改名前的旧文件\n2 个改名前的旧文件你修改过，已保留：甲/旧3.md、甲/旧4.md"
                      "\n1 个你修改过的文件已被覆盖：甲/新.md"),
       root + QStringLiteral("/甲")},
      {"nothing at all", {.rootPath = root}, QStringLiteral("已导出 0 个文件"), QString(), root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With some files written, every failure is listed with its path and reason. With none
    // written, only the first reason is given: of the two failures in 乙, the text names the
    // missing folder alone.
    EXPECT_EQ(AppModel::exportFailureText(c.outcome), c.summary);
    // The text starts with a line break, so it can follow the summary directly, and is empty when
    // nothing was removed, kept or overwritten.
    EXPECT_EQ(AppModel::exportCleanupText(c.outcome), c.cleanup);
    // The target is the root plus the first folder of the first written path, or of the first
    // failed path if nothing was written, or the root alone if there is neither. A leading slash
    // is skipped: "/甲/a.md" gives 甲 under the root.
    EXPECT_EQ(AppModel::exportRevealTarget(c.outcome), c.revealed);
  }
  // While no count is known the title leaves the number out, unlike a known 0, which is shown.
  EXPECT_EQ(AppModel::exportButtonTitle(std::nullopt), QStringLiteral("导出"));
  EXPECT_EQ(AppModel::exportButtonTitle(12), QStringLiteral("导出 12 个文件"));
  EXPECT_EQ(AppModel::exportSelectionTitle(3), QStringLiteral("导出 3 场会议…"));
}

} // namespace
} // namespace tov
