// The import sheet in the main window's content on the real model over a seeded home: files
// dropped on the window open it with their durations or why they are skipped, "开始导入"
// makes the meetings, selects the last and closes it; Escape closes it only while nothing
// runs.

#include "ColloquayMac/Model/MeetingRowText.h"
#include "ColloquayMac/Sheets/ImportSheet.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Sidebar/ProjectEditSheet.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/ImportTestSupport.h"
#include "tests/TovAudio/DamagedMedia.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tov {
namespace {

class ImportSheetTest : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(test::Service::secretService);
    app.start(true);
    m_files = QDir(app.home.home()).filePath(QStringLiteral("files"));
    QDir().mkpath(m_files);
    view = std::make_unique<ContentView>(*app.model);
    view->resize(900, 640);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  void TearDown() override {
    if (app.model)
      app.model->closeImportSheet();
    view.reset();
  }

  QString wav(const QString& name, double seconds) {
    return test::makeMediaFile(m_files, name, test::toneInput(seconds));
  }
  QString textFile(const QString& name) {
    const QString path = QDir(m_files).filePath(name);
    QFile(path).open(QIODevice::WriteOnly);
    return path;
  }
  // Drops the files on the window and waits for the sheet.
  ImportSheet* drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
      urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    QDropEvent dropped(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_TRUE(test::eventually([&] { return sheet() && sheet()->isVisible(); }, std::chrono::seconds(20)));
    return sheet();
  }
  [[nodiscard]] ImportSheet* sheet() const {
    return view->window()->findChild<ImportSheet*>(QStringLiteral("importSheet"));
  }
  // The file names and end texts of the candidate rows, in order.
  [[nodiscard]] QList<std::pair<QString, QString>> rows() const {
    QList<std::pair<QString, QString>> shown;
    const QList<QLabel*> names = sheet()->findChild<QWidget*>(QStringLiteral("candidates"))
                                     ->findChildren<QLabel*>(QStringLiteral("fileName"));
    const QList<QLabel*> details = sheet()->findChild<QWidget*>(QStringLiteral("candidates"))
                                       ->findChildren<QLabel*>(QStringLiteral("detail"));
    for (qsizetype i = 0; i < std::min(names.size(), details.size()); ++i)
      shown << std::pair{names[i]->text(), details[i]->text()};
    return shown;
  }
  QPushButton* button(const char* name) const {
    return sheet()->findChild<QPushButton*>(QString::fromLatin1(name));
  }

  test::RecordingModel app;
  std::unique_ptr<ContentView> view;
  QString m_files;
};

TEST_F(ImportSheetTest, DroppedFilesImportIntoAMeetingThatIsSelected) {
  app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
  ImportSheet* shown = drop({wav(QStringLiteral("客户回访.wav"), 3), textFile(QStringLiteral("议程.txt"))});
  ASSERT_TRUE(shown);
  EXPECT_EQ(rows(), (QList<std::pair<QString, QString>>{
                        {QStringLiteral("客户回访.wav"), QStringLiteral("00:03")},
                        {QStringLiteral("议程.txt"), QStringLiteral("不支持的文件类型，将跳过")}}));
  // The list takes its rows' height, also when a change of appearance makes the rows again
  // while it is on screen (it once collapsed to nothing then).
  const auto* list = shown->findChild<QWidget*>(QStringLiteral("candidates"));
  const int rowHeight = list->findChild<QLabel*>(QStringLiteral("fileName"))->sizeHint().height();
  EXPECT_GE(list->height(), 2 * rowHeight);
  ColloquayTheme& theme = ColloquayTheme::instance();
  const ColloquayTheme::Appearance before = theme.appearance();
  theme.setAppearance(before == ColloquayTheme::Appearance::dark ? ColloquayTheme::Appearance::light
                                                                 : ColloquayTheme::Appearance::dark);
  EXPECT_GE(list->height(), 2 * rowHeight);
  theme.setAppearance(before);
  EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("导入录音"));
  ASSERT_TRUE(button("start")->isEnabled());
  test::saveShot(*shown, QStringLiteral("import-sheet"));

  QTest::keyClick(shown, Qt::Key_Return);  // the default button: "开始导入"
  ASSERT_TRUE(test::eventually([&] { return !app.model->importSheet(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(test::eventually([&] { return !sheet(); }));
  const QList<MeetingRecord> meetings = app.database().fetchMeetings();
  const auto imported = std::find_if(meetings.begin(), meetings.end(), [](const MeetingRecord& m) {
    return m.title == QStringLiteral("客户回访");
  });
  ASSERT_NE(imported, meetings.end());
  EXPECT_EQ(imported->source, MeetingSource::import);
  EXPECT_EQ(imported->status, MeetingStatus::finishing);
  EXPECT_EQ(app.model->sidebarSelections(), SidebarSelection{SidebarItem::meeting(imported->id)});
}

// After an import the keyboard is where it was, in the page, now the new meeting's; not in
// the sidebar's search field, where the next keys would start a search.
TEST_F(ImportSheetTest, theKeyboardStaysInThePageAfterAnImport) {
  app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
  QWidget* detail = view->findChild<QWidget*>(QStringLiteral("detailColumn"));
  ASSERT_NE(detail, nullptr);
  const auto inThePage = [&] {
    const QWidget* focus = view->window()->focusWidget();
    return focus && detail->isAncestorOf(focus);
  };
  view->activateWindow();
  ASSERT_TRUE(test::eventually(inThePage)) << "the page has the keyboard to begin with";
  for (const char* name : {"周会.wav", "复盘.wav"}) {
    SCOPED_TRACE(name);
    ImportSheet* shown = drop({wav(QString::fromUtf8(name), 2)});
    ASSERT_TRUE(shown);
    QTest::keyClick(shown, Qt::Key_Return);
    ASSERT_TRUE(test::eventually([&] { return !sheet(); }, std::chrono::seconds(20)));
    ASSERT_EQ(app.model->sidebarSelections().size(), 1);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    QApplication::processEvents();
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(inThePage()) << "the keyboard is in " << (focus ? focus->objectName().toStdString() : "nothing");
  }
}

// A raw AAC file states no length, and its container's guess from the bit rate falls seconds
// short where the sound grows quieter (00:17 for 20 s): the sheet shows the length the import
// then gives the meeting.
TEST_F(ImportSheetTest, ARawAacFileShowsTheLengthItIsImportedAt) {
  app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
  const QString file = test::makeMediaFile(
      m_files, QStringLiteral("电话会.aac"),
      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
       QStringLiteral("anoisesrc=d=17:c=pink:r=16000:a=0.5"), QStringLiteral("-f"),
       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("anullsrc=r=16000:cl=mono:d=3"),
       QStringLiteral("-filter_complex"), QStringLiteral("[0][1]concat=n=2:v=0:a=1"),
       QStringLiteral("-c:a"), QStringLiteral("aac")});
  ImportSheet* shown = drop({file});
  ASSERT_TRUE(shown);
  const QList<std::pair<QString, QString>> listed = rows();
  ASSERT_EQ(listed.size(), 1);
  test::saveShot(*shown, QStringLiteral("import-sheet-raw-aac"));

  QTest::keyClick(shown, Qt::Key_Return);
  ASSERT_TRUE(test::eventually([&] { return !app.model->importSheet(); }, std::chrono::seconds(20)));
  const QList<MeetingRecord> meetings = app.database().fetchMeetings();
  const auto imported = std::find_if(meetings.begin(), meetings.end(), [](const MeetingRecord& m) {
    return m.title == QStringLiteral("电话会");
  });
  ASSERT_NE(imported, meetings.end());
  ASSERT_TRUE(imported->endedAt);
  const qint64 recordedMs = imported->startedAt.msecsTo(*imported->endedAt);
  EXPECT_NEAR(static_cast<double>(recordedMs), 20'096, 50);
  EXPECT_EQ(listed.front().second,
            MeetingRowText::formatDuration(std::chrono::milliseconds(recordedMs)));
}

// A recording cut off part-way shows the length of what it holds and says that its end is
// damaged, and the meeting gets that length; a FIFO beside it is skipped as not a file,
// without holding up the sheet.
TEST_F(ImportSheetTest, ACutRecordingShowsWhatItHoldsAndThatItsEndIsDamaged) {
  app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
  QStringList adts = test::toneInput(4, 44100);
  adts << QStringLiteral("-c:a") << QStringLiteral("aac");
  const QString whole = test::makeMediaFile(m_files, QStringLiteral("whole.aac"), adts);
  const QString cut = QDir(m_files).filePath(QStringLiteral("断电时的录音.aac"));
  ASSERT_TRUE(test::DamagedMedia::writeFile(
      cut, test::DamagedMedia::cutInAFrame(test::DamagedMedia::readFile(whole))));
  const QString fifo = QDir(m_files).filePath(QStringLiteral("管道.aac"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ImportSheet* shown = drop({cut, fifo});
  ASSERT_TRUE(shown);
  const QList<std::pair<QString, QString>> listed = rows();
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[0].second, QStringLiteral("00:02（结尾已损坏，将导入完好的部分）"));
  EXPECT_EQ(listed[1].second, QStringLiteral("不是普通文件，将跳过"));
  test::saveShot(*shown, QStringLiteral("import-sheet-damaged"));

  QTest::keyClick(shown, Qt::Key_Return);
  // The FIFO was shown as skipped already: the sheet closes.
  ASSERT_TRUE(test::eventually([&] { return !app.model->importSheet(); }, std::chrono::seconds(20)));
  const QList<MeetingRecord> meetings = app.database().fetchMeetings();
  const auto imported = std::find_if(meetings.begin(), meetings.end(), [](const MeetingRecord& m) {
    return m.title == QStringLiteral("断电时的录音");
  });
  ASSERT_NE(imported, meetings.end());
  ASSERT_TRUE(imported->endedAt);
  EXPECT_EQ(listed[0].second.left(5),
            MeetingRowText::formatDuration(
                std::chrono::milliseconds(imported->startedAt.msecsTo(*imported->endedAt))));
}

// The options follow the model while the sheet is open: a deleted project gives the
// uncategorized one, a deleted service the default one, a new project made from the sheet
// becomes its choice.
TEST_F(ImportSheetTest, OptionsFollowProjectsAndServices) {
  const QString kept = app.addSpeechService(QStringLiteral("默认转写"), QStringLiteral("http://127.0.0.1:9/a"));
  const QString chosen = app.addSpeechService(QStringLiteral("另一个转写"), QStringLiteral("http://127.0.0.1:9/b"), false);
  ASSERT_TRUE(test::eventually([&] { return !app.model->projects().isEmpty(); }));
  const QString project = app.home.project.id;
  app.model->prepareImport({QUrl::fromLocalFile(wav(QStringLiteral("a.wav"), 2))}, project);
  ASSERT_TRUE(test::eventually([&] { return sheet() && sheet()->isVisible(); }, std::chrono::seconds(20)));
  ImportSheet* shown = sheet();
  auto* projects = shown->findChild<QComboBox*>(QStringLiteral("projectPicker"));
  auto* services = shown->findChild<QComboBox*>(QStringLiteral("configPicker"));
  EXPECT_EQ(projects->currentData().toString(), project);
  services->setCurrentIndex(services->findData(chosen));
  Q_EMIT services->activated(services->currentIndex());
  ASSERT_EQ(app.model->importSheet()->providerConfigID, chosen);

  app.database().deleteProject(project, QDateTime::currentDateTimeUtc());
  EXPECT_TRUE(test::eventually(
      [&] { return app.model->importSheet()->projectID == ProjectRecord::uncategorizedID(); }));
  EXPECT_EQ(projects->currentData().toString(), ProjectRecord::uncategorizedID());

  EngineEnvironment& engine = *app.model->environment().engine;
  app.database().deleteProviderConfig(chosen, OpenAICompatibleASR::descriptor(),
                                      engine.credentials(), QDateTime::currentDateTimeUtc());
  app.model->refreshProviderConfigs();
  EXPECT_EQ(app.model->importSheet()->providerConfigID, kept);
  EXPECT_EQ(services->currentData().toString(), kept);

  QTest::mouseClick(button("newProject"), Qt::LeftButton);
  auto* creating = shown->findChild<ProjectEditSheet*>();
  ASSERT_TRUE(creating);
  creating->nameField()->setText(QStringLiteral("新客户"));
  creating->confirmButton()->click();
  ASSERT_TRUE(test::eventually([&] {
    return std::any_of(app.model->projects().begin(), app.model->projects().end(),
                       [&](const ProjectRecord& p) { return p.id == app.model->importSheet()->projectID; });
  }));
  EXPECT_NE(app.model->importSheet()->projectID, ProjectRecord::uncategorizedID());
  EXPECT_EQ(projects->currentText(), QStringLiteral("新客户"));
}

// The gap between `left` and `right`, laid out side by side in one window.
int gapBetween(const QWidget& left, const QWidget& right) {
  const QWidget* window = left.window();
  return right.mapTo(window, QPoint(0, 0)).x() - left.mapTo(window, QPoint(left.width(), 0)).x();
}

// The project picker stands as far from "新建项目…" as it does in the new-recording form
// (the page behind the sheet).
TEST_F(ImportSheetTest, theProjectRowKeepsTheFormsSpacing) {
  app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/a"));
  ImportSheet* shown = drop({wav(QStringLiteral("a.wav"), 2)});
  ASSERT_TRUE(shown);
  const auto& form = test::namedChild<QWidget>(*view, "newRecordingView");
  const int formGap = gapBetween(test::namedChild<QWidget>(form, "projectPicker"),
                                 test::namedChild<QWidget>(form, "newProjectButton"));
  EXPECT_EQ(formGap, 6);
  EXPECT_EQ(gapBetween(test::namedChild<QWidget>(*shown, "projectPicker"),
                       test::namedChild<QWidget>(*shown, "newProject")),
            formGap);
}

// Choosing a project without people or hotwords hides the library switch, but the sheet
// keeps its room: "开始导入" stays under the pointer, and comes back with the switch in
// the same place.
TEST_F(ImportSheetTest, aProjectWithoutALibraryLeavesTheButtonsInPlace) {
  app.addSpeechService(QStringLiteral("云端转写"), QStringLiteral("http://127.0.0.1:9/a"));
  ASSERT_TRUE(test::eventually([&] { return !app.model->projects().isEmpty(); }));
  app.model->prepareImport({QUrl::fromLocalFile(wav(QStringLiteral("a.wav"), 2))},
                           app.home.project.id);
  ASSERT_TRUE(test::eventually([&] { return sheet() && sheet()->isVisible(); }, std::chrono::seconds(20)));
  ImportSheet* shown = sheet();
  test::settleLayouts();
  const auto& librarySwitch = test::namedChild<QWidget>(*shown, "librarySwitch");
  ASSERT_TRUE(librarySwitch.isVisible()) << "the seeded project has a person";
  const auto& start = *button("start");
  const QPoint before = start.mapToGlobal(QPoint(0, 0));
  const QPoint switchBefore = librarySwitch.mapToGlobal(QPoint(0, 0));

  auto& projects = test::namedChild<QComboBox>(*shown, "projectPicker");
  const auto choose = [&](const QString& id) {
    projects.setCurrentIndex(projects.findData(id));
    Q_EMIT projects.activated(projects.currentIndex());
    test::settleLayouts();
  };
  choose(ProjectRecord::uncategorizedID());
  ASSERT_EQ(app.model->importSheet()->projectID, ProjectRecord::uncategorizedID());
  EXPECT_FALSE(librarySwitch.isVisible());
  EXPECT_EQ(start.mapToGlobal(QPoint(0, 0)), before);

  choose(app.home.project.id);
  EXPECT_TRUE(librarySwitch.isVisible());
  EXPECT_EQ(librarySwitch.mapToGlobal(QPoint(0, 0)), switchBefore);
  EXPECT_EQ(start.mapToGlobal(QPoint(0, 0)), before);
}

// Every file skipped: nothing can start. Escape closes a sheet that is only confirming,
// but not one whose import runs.
TEST_F(ImportSheetTest, EscapeClosesOnlyWhileNothingRuns) {
  app.removeConfigurations(ProviderKind::asr);
  ImportSheet* shown = drop({textFile(QStringLiteral("a.txt")), wav(QStringLiteral("短.wav"), 0.5)});
  ASSERT_TRUE(shown);
  EXPECT_EQ(rows(), (QList<std::pair<QString, QString>>{
                        {QStringLiteral("a.txt"), QStringLiteral("不支持的文件类型，将跳过")},
                        {QStringLiteral("短.wav"), QStringLiteral("录音太短，将跳过")}}));
  EXPECT_FALSE(button("start")->isEnabled());
  EXPECT_TRUE(shown->findChild<QWidget*>(QStringLiteral("noConfigRow"))->isVisibleTo(shown))
      << "no speech service yet";
  QTest::keyClick(shown, Qt::Key_Return);
  EXPECT_EQ(app.model->importSheet()->phase, ImportSheetState::Phase::confirming());

  ImportSheetState running = *app.model->importSheet();
  running.phase = ImportSheetState::Phase::importing(1, 1);
  app.model->setImportSheet(running);
  EXPECT_FALSE(button("cancel")->isEnabled());
  EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("progressText"))->text(),
            QStringLiteral("正在导入 1 / 1"));
  QTest::keyClick(shown, Qt::Key_Escape);
  EXPECT_TRUE(app.model->importSheet());
  EXPECT_TRUE(shown->isVisible());
  test::saveShot(*shown, QStringLiteral("import-sheet-importing"));
  test::expectOneSpinner(*shown);

  ImportSheetState failed = running;
  failed.phase = ImportSheetState::Phase::finished(
      {ImportFailure{QStringLiteral("周会.m4a"), ImportProblem::writeFailed}});
  app.model->setImportSheet(failed);
  test::saveShot(*shown, QStringLiteral("import-sheet-failures"));
  QTest::keyClick(shown, Qt::Key_Escape);
  EXPECT_FALSE(app.model->importSheet());
  EXPECT_TRUE(test::eventually([&] { return !sheet(); }));
}

} // namespace
} // namespace tov
