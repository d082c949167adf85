// The model's import actions against the application's environment: the sheet the files
// open, the project it chooses, the run behind its start button and what the run leaves
// selected and remembered.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/ColloquayMac/ImportTestSupport.h"

#include "ColloquayMac/Model/SettingsKeys.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "support/TestHttpServer.h"

#include <QFile>

namespace tov {
namespace {

using namespace tov::test;

class AppModelImportTest : public AppModelTest {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(Service::secretService);
    QSettings defaults;
    defaults.remove(SettingsKeys::lastProjectID());
    defaults.remove(SettingsKeys::useLibrary());
    m_files = QDir(m_home.path()).filePath(QStringLiteral("files"));
    QDir().mkpath(m_files);
  }

  // A speech service whose key is in the keyring; nothing answers at its address, which
  // the import does not need.
  QString addSpeechService(const QString& endpoint = QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions")) {
    EngineEnvironment& engine = *environment().engine;
    const QString id =
        database()
            .saveProviderConfig(std::nullopt, OpenAICompatibleASR::descriptor(), std::nullopt,
                                QStringLiteral("云端转写"),
                                {{"endpoint", endpoint},
                                 {"model", "whisper-1"},
                                 {"apiKey", "sk-import-test"}},
                                true, engine.credentials(), QDateTime::currentDateTimeUtc())
            .id;
    model().refreshProviderConfigs();
    return id;
  }
  QString wav(const QString& name, double seconds = 2) {
    return makeMediaFile(m_files, name, toneInput(seconds));
  }
  QString textFile(const QString& name) {
    const QString path = QDir(m_files).filePath(name);
    QFile(path).open(QIODevice::WriteOnly);
    return path;
  }
  // prepareImport, then waits for the sheet.
  const ImportSheetState& prepare(const QStringList& paths,
                                  const std::optional<QString>& projectID = std::nullopt) {
    QList<QUrl> urls;
    for (const QString& path : paths)
      urls << QUrl::fromLocalFile(path);
    model().prepareImport(urls, projectID);
    processEventsUntil([&] { return model().importSheet().has_value(); });
    return *model().importSheet();
  }
  // startImport, recording every phase the sheet passes through until the run has ended.
  QList<ImportSheetState::Phase> start(std::int64_t vocabularyCount) {
    QList<ImportSheetState::Phase> phases;
    QObject::connect(&model(), &AppModel::importSheetChanged, &model(), [&] {
      if (model().importSheet())
        phases << model().importSheet()->phase;
    });
    model().startImport(vocabularyCount);
    processEventsUntil([&] {
      return !model().importSheet() ||
             model().importSheet()->phase.kind == ImportSheetState::Phase::Kind::finished;
    });
    QObject::disconnect(&model(), &AppModel::importSheetChanged, &model(), nullptr);
    return phases;
  }

  QString m_files;
};

// The sheet's project: the one given, else the selected meeting's, else the last
// import's, and the uncategorized project when that one was deleted or none is known.
TEST_F(AppModelImportTest, SheetOpensOnTheProjectTheCallerMeant) {
  const QString file = wav(QStringLiteral("周会.wav"));
  const QString kept = database().createProject(QStringLiteral("产品"), {}, QDateTime::currentDateTimeUtc()).id;
  const QString other = database().createProject(QStringLiteral("市场"), {}, QDateTime::currentDateTimeUtc()).id;
  const QString removed = database().createProject(QStringLiteral("旧项目"), {}, QDateTime::currentDateTimeUtc()).id;
  database().deleteProject(removed, QDateTime::currentDateTimeUtc());
  model().startBackgroundWork();
  processEventsUntil([&] { return model().projects().size() == 3; });
  const QString configID = addSpeechService();

  struct Case {
    const char* name;
    std::optional<QString> given;
    std::optional<QString> stored;
    QString expected;
  };
  const Case cases[] = {
      {"dropped on a project", kept, other, kept},
      {"the last import's project", std::nullopt, other, other},
      {"the last import's project was deleted", std::nullopt, removed,
       ProjectRecord::uncategorizedID()},
      {"a project given that was deleted", removed, std::nullopt, ProjectRecord::uncategorizedID()},
      {"first use", std::nullopt, std::nullopt, ProjectRecord::uncategorizedID()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSettings defaults;
    if (c.stored)
      defaults.setValue(SettingsKeys::lastProjectID(), *c.stored);
    else
      defaults.remove(SettingsKeys::lastProjectID());
    const ImportSheetState& sheet = prepare({file}, c.given);
    EXPECT_EQ(sheet.projectID, c.expected);
    EXPECT_EQ(sheet.providerConfigID, configID);
    EXPECT_EQ(sheet.phase, ImportSheetState::Phase::confirming());
    EXPECT_FALSE(sheet.outlineAvailable) << "no language model is configured";
    EXPECT_FALSE(sheet.outlineEnabled);
    model().closeImportSheet();
  }
}

TEST_F(AppModelImportTest, SelectedMeetingChoosesTheProject) {
  const QString project = database().createProject(QStringLiteral("产品"), {}, QDateTime::currentDateTimeUtc()).id;
  addSpeechService();
  model().startBackgroundWork();
  prepare({wav(QStringLiteral("a.wav"))}, project);
  (void)start(0);
  processEventsUntil([&] { return !model().meetings().isEmpty(); });
  ASSERT_EQ(model().selectedProjectID(), project);
  QSettings().remove(SettingsKeys::lastProjectID());
  EXPECT_EQ(prepare({wav(QStringLiteral("b.wav"))}).projectID, project);
}

// Two importable files and one that is not: progress counts the two, the sheet closes,
// the second meeting is selected, the project is remembered and, with no vocabulary, the
// meetings use the library while the stored choice stays as it was.
TEST_F(AppModelImportTest, StartImportsSelectsTheLastMeetingAndCloses) {
  const QString configID = addSpeechService();
  const QString project = database().createProject(QStringLiteral("产品"), {}, QDateTime::currentDateTimeUtc()).id;
  const ImportSheetState& sheet = prepare({wav(QStringLiteral("第一场.wav")), textFile(QStringLiteral("议程.txt")),
                                           wav(QStringLiteral("第二场.wav"))},
                                          project);
  ASSERT_EQ(sheet.candidates.size(), 3);
  ASSERT_TRUE(sheet.canStart());
  ImportSheetState withLibraryOff = sheet;
  withLibraryOff.useLibrary = false;
  model().setImportSheet(withLibraryOff);

  const QList<ImportSheetState::Phase> phases = start(0);
  EXPECT_EQ(phases, (QList<ImportSheetState::Phase>{ImportSheetState::Phase::importing(0, 2),
                                                    ImportSheetState::Phase::importing(1, 2),
                                                    ImportSheetState::Phase::importing(2, 2)}));
  EXPECT_FALSE(model().importSheet()) << "only the skipped file failed: the sheet closes";

  const QList<MeetingRecord> meetings = database().fetchMeetings();
  ASSERT_EQ(meetings.size(), 2);
  const auto second = std::find_if(meetings.begin(), meetings.end(), [](const MeetingRecord& m) {
    return m.title == QStringLiteral("第二场");
  });
  ASSERT_NE(second, meetings.end());
  EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting(second->id)});
  for (const MeetingRecord& meeting : meetings) {
    SCOPED_TRACE(meeting.title.toStdString());
    EXPECT_EQ(meeting.status, MeetingStatus::finishing);
    EXPECT_EQ(meeting.source, MeetingSource::import);
    EXPECT_EQ(meeting.projectID, project);
    EXPECT_EQ(meeting.providerConfigID, configID);
    EXPECT_TRUE(meeting.useLibrary) << "no vocabulary: the library is used";
    EXPECT_FALSE(meeting.outlineEnabled) << "no language model";
  }
  const QSettings defaults;
  EXPECT_EQ(defaults.value(SettingsKeys::lastProjectID()).toString(), project);
  EXPECT_FALSE(defaults.contains(SettingsKeys::useLibrary()));
}

// The import service the application builds wakes the transcription queue after an import:
// with neither the queue's run loop (no consent) nor the model's loops started, the
// imported meeting is transcribed by the loopback service all the same.
TEST_F(AppModelImportTest, AnImportWakesTheQueueItself) {
  TestHttpServer server;
  server.enqueue(TestHttpServer::Reply::transcription(QStringLiteral("预算下周定稿")));
  (void)addSpeechService(server.url("/v1/audio/transcriptions").toString());
  (void)prepare({wav(QStringLiteral("周会.wav"))});
  (void)start(0);
  ASSERT_EQ(database().fetchMeetings().size(), 1);
  const QString meetingID = database().fetchMeetings().front().id;
  processEventsUntil([&] { return !database().fetchMeetingSnapshot(meetingID)->segments.isEmpty(); });
  EXPECT_EQ(database().fetchMeetingSnapshot(meetingID)->segments.front().text, QStringLiteral("预算下周定稿"));
  EXPECT_FALSE(model().backgroundWorkStarted());
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AppModelImportTest, VocabularyLetsTheSwitchDecideAndRemembersIt) {
  addSpeechService();
  ImportSheetState sheet = prepare({wav(QStringLiteral("a.wav"))});
  sheet.useLibrary = false;
  model().setImportSheet(sheet);
  (void)start(3);
  ASSERT_EQ(database().fetchMeetings().size(), 1);
  EXPECT_FALSE(database().fetchMeetings()[0].useLibrary);
  EXPECT_EQ(QSettings().value(SettingsKeys::useLibrary()).toString(), QStringLiteral("false"));
}

// A file that fails during the run keeps the sheet open, listing only that file; the
// meetings made before stay.
TEST_F(AppModelImportTest, FailureDuringTheRunKeepsTheSheetOpen) {
  addSpeechService();
  const QString gone = wav(QStringLiteral("gone.wav"));
  prepare({textFile(QStringLiteral("议程.txt")), wav(QStringLiteral("kept.wav")), gone});
  ASSERT_TRUE(QFile::remove(gone));
  (void)start(0);
  ASSERT_TRUE(model().importSheet());
  EXPECT_EQ(model().importSheet()->phase,
            ImportSheetState::Phase::finished(
                {ImportFailure{QStringLiteral("gone.wav"), ImportProblem::writeFailed}}));
  EXPECT_EQ(database().fetchMeetings().size(), 1);
  model().closeImportSheet();
  EXPECT_FALSE(model().importSheet());
}

// A progress value of the run that reaches the model only after the run has ended (a busy
// window thread takes it late) leaves the sheet listing the failure.
TEST_F(AppModelImportTest, ALateProgressLeavesTheFinishedSheet) {
  // Holds the first queued call to the application object, where the run's progress goes,
  // until the run has finished the sheet; then lets it through.
  class LateProgress : public QObject {
  public:
    explicit LateProgress(std::function<bool()> finished) : m_finished(std::move(finished)) {
      QCoreApplication::instance()->installEventFilter(this);
    }
    ~LateProgress() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall && !held) {
        held = true;
        processEventsUntil(m_finished);
        delivered = true;
      }
      return false;
    }
    bool held = false;
    bool delivered = false;

  private:
    std::function<bool()> m_finished;
  };

  addSpeechService();
  const QString gone = wav(QStringLiteral("gone.wav"));
  prepare({wav(QStringLiteral("kept.wav")), gone});
  ASSERT_TRUE(QFile::remove(gone));
  const auto finishedWithFailure = ImportSheetState::Phase::finished(
      {ImportFailure{QStringLiteral("gone.wav"), ImportProblem::writeFailed}});
  LateProgress late([&] {
    return model().importSheet() && model().importSheet()->phase == finishedWithFailure;
  });
  QList<ImportSheetState::Phase> phases;
  QObject::connect(&model(), &AppModel::importSheetChanged, &model(), [&] {
    if (model().importSheet())
      phases << model().importSheet()->phase;
  });
  model().startImport(0);
  processEventsUntil([&] { return late.delivered; });
  // The first file's progress came last, and changed nothing.
  EXPECT_EQ(phases, (QList<ImportSheetState::Phase>{ImportSheetState::Phase::importing(0, 2),
                                                    ImportSheetState::Phase::importing(2, 2),
                                                    finishedWithFailure}));
  ASSERT_TRUE(model().importSheet());
  EXPECT_EQ(model().importSheet()->phase, finishedWithFailure);
  EXPECT_EQ(database().fetchMeetings().size(), 1);
}

TEST_F(AppModelImportTest, ProjectDeletedMeanwhileGivesUncategorized) {
  addSpeechService();
  const QString project = database().createProject(QStringLiteral("临时"), {}, QDateTime::currentDateTimeUtc()).id;
  prepare({wav(QStringLiteral("a.wav"))}, project);
  database().deleteProject(project, QDateTime::currentDateTimeUtc());
  (void)start(0);
  ASSERT_EQ(database().fetchMeetings().size(), 1);
  EXPECT_EQ(database().fetchMeetings()[0].projectID, ProjectRecord::uncategorizedID());
}

// What the sheet refuses: a start without a service, a second sheet, closing while the
// run goes on.
TEST_F(AppModelImportTest, SheetRefusesWhatWouldBreakTheRun) {
  ImportSheetState sheet = prepare({wav(QStringLiteral("a.wav"))});
  ASSERT_FALSE(sheet.providerConfigID) << "no service is configured yet";
  model().startImport(0);
  EXPECT_EQ(model().importSheet()->phase, ImportSheetState::Phase::confirming());

  model().prepareImport({QUrl::fromLocalFile(wav(QStringLiteral("b.wav")))}, std::nullopt);
  processEventsUntil([&] { return true; });
  for (int i = 0; i < 50; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(model().importSheet()->candidates.size(), 1) << "the sheet shown stays";

  sheet.providerConfigID = addSpeechService();
  model().setImportSheet(sheet);
  model().startImport(0);
  model().closeImportSheet();
  EXPECT_TRUE(model().importSheet()) << "a running import cannot be closed";
  processEventsUntil([&] { return !model().importSheet(); });
  EXPECT_EQ(database().fetchMeetings().size(), 1);
}

// The import command asks for files and opens the sheet on them with the caller's project;
// a cancelled dialog opens nothing, and no dialog opens while a sheet is set.
TEST_F(AppModelImportTest, PanelOpensTheSheetOnTheChosenFiles) {
  const QString project = database().createProject(QStringLiteral("产品"), {}, QDateTime::currentDateTimeUtc()).id;
  QList<QUrl> answer;
  int asked = 0;
  model().setImportFileChooser([&]() -> QCoro::Task<QList<QUrl>> {
    ++asked;
    co_return answer;
  });
  model().presentImportPanel(project);
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(model().importSheet()) << "cancelled";

  answer = {QUrl::fromLocalFile(wav(QStringLiteral("a.wav")))};
  model().presentImportPanel(project);
  processEventsUntil([&] { return model().importSheet().has_value(); });
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(model().importSheet()->projectID, project);
  EXPECT_EQ(model().importSheet()->candidates.size(), 1);

  model().presentImportPanel(std::nullopt);
  EXPECT_EQ(asked, 2) << "a sheet is up";
}

} // namespace
} // namespace tov
