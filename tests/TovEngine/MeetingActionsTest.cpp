// The meeting commands over a real database file and a real folder tree.

#include "TovCore/Meeting/CoreMessage.h"
#include "TovEngine/MeetingActions.h"
#include "TovEngine/MeetingTitleMenuState.h"
#include "TovEngine/OutlineRunner.h"
#include "TovEngine/TitleRunner.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "tests/TovEngine/RunnerTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTranslator>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;

class MeetingCommands : public ::testing::Test {
protected:
  MeetingActions actions(std::function<void(const QString&)> removeDirectory =
                             &MeetingActions::removeItemIfExists) {
    return MeetingActions({.database = m_database,
                           .rootDirectory = m_root.path(),
                           .removeDirectory = std::move(removeDirectory),
                           .now = [] { return instant(7200); }});
  }
  void setStatus(const QString& meetingID, const char* status) {
    m_database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET status = ? WHERE id = ?"),
                 QString::fromLatin1(status), meetingID);
    });
  }
  QString meetingFolder(const QString& meetingID) const {
    return m_root.filePath(QStringLiteral("meetings/") + meetingID);
  }

  QTemporaryDir m_root;
  QTemporaryDir m_outside;
  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database = m_folder.open();
};

// An edit becomes the current version with the base's form, detail and model but without
// its template name; a blank edit stores nothing.
TEST_F(MeetingCommands, SavingAnEditedNote) {
  const StartedMeeting started = startMeeting(*m_database, instant());
  NoteVersionRecord base = m_database->saveNoteVersion(
      {.meetingID = started.id(), .source = NoteSource::regenerated, .jobID = std::nullopt,
       .basedOnVersionID = std::nullopt, .form = NoteForm::detailed,
       .detailLevel = DetailLevel::concise, .modelName = QStringLiteral("m-1"),
       .body = QStringLiteral("旧纪要"), .promptTemplateName = QStringLiteral("周报模板")},
      instant(60));

  EXPECT_EQ(actions().saveEditedNote(base, QStringLiteral(" \n\t ")), MeetingActionError::emptyBody());
  EXPECT_EQ(m_database->fetchNoteVersions(started.id()).size(), 1);

  EXPECT_EQ(actions().saveEditedNote(base, QStringLiteral("新纪要")), std::nullopt);
  const QList<NoteVersionRecord> versions = m_database->fetchNoteVersions(started.id());
  ASSERT_EQ(versions.size(), 2);
  const NoteVersionRecord& edited = versions.front();
  EXPECT_EQ(edited.body, QStringLiteral("新纪要"));
  EXPECT_TRUE(edited.isCurrent);
  EXPECT_FALSE(versions.back().isCurrent);
  EXPECT_EQ(edited.source, NoteSource::manualEdit);
  EXPECT_EQ(edited.basedOnVersionID, base.id);
  EXPECT_EQ(edited.form, NoteForm::detailed);
  EXPECT_EQ(edited.detailLevel, DetailLevel::concise);
  EXPECT_EQ(edited.modelName, QStringLiteral("m-1"));
  EXPECT_EQ(edited.promptTemplateName, std::nullopt);
  EXPECT_EQ(edited.createdAt, instant(7200));

  // Switching back works while the meeting lives, and fails with the store's text after.
  EXPECT_EQ(actions().switchNoteVersion(base), std::nullopt);
  EXPECT_TRUE(m_database->fetchNoteVersions(started.id()).back().isCurrent);
  setStatus(started.id(), "completed");
  ASSERT_EQ(actions().deleteMeeting(started.id()), std::nullopt);
  const std::optional<MeetingActionError> refused = actions().switchNoteVersion(edited);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), MeetingActionError::Kind::failed);
  EXPECT_TRUE(refused->description().startsWith(QStringLiteral("切换版本失败：")));
  EXPECT_GT(refused->description().size(), QStringLiteral("切换版本失败：").size());
}

// The folder goes only after the meeting's row is marked and the store's write has ended;
// a meeting being recorded keeps everything; a finishing one may go; a missing folder is
// no failure.
TEST_F(MeetingCommands, DeletingAMeetingMarksItBeforeItsFolderGoes) {
  const StartedMeeting started = startMeeting(*m_database, instant());
  const StartedMeeting bystander = startMeeting(*m_database, instant());
  QDir().mkpath(meetingFolder(started.id()) + QStringLiteral("/.full-track-segments/mic"));
  QFile(meetingFolder(started.id()) + QStringLiteral("/mic.caf")).open(QIODevice::WriteOnly);
  QFile victim(m_outside.filePath(QStringLiteral("keep.wav")));
  ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
  victim.close();
  ASSERT_TRUE(QFile::link(m_outside.path(), meetingFolder(started.id()) + QStringLiteral("/linked")));

  int removals = 0;
  const auto observingRemoval = [&](const QString& folder) {
    ++removals;
    EXPECT_EQ(folder, meetingFolder(started.id()));
    // Already marked, as another connection sees it, and no write held: a write from
    // another thread goes through at once.
    EXPECT_TRUE(m_database->fetchMeeting(started.id())->deletedAt);
    auto otherWrite = std::async(std::launch::async, [&] {
      m_database->renameMeeting(bystander.id(), QStringLiteral("改名"), MeetingTitleSource::manual,
                                instant(7100));
    });
    EXPECT_EQ(otherWrite.wait_for(2s), std::future_status::ready);
    MeetingActions::removeItemIfExists(folder);
  };

  EXPECT_EQ(actions(observingRemoval).deleteMeeting(started.id()), MeetingActionError::recording());
  EXPECT_EQ(removals, 0);
  EXPECT_TRUE(QFileInfo::exists(meetingFolder(started.id()) + QStringLiteral("/mic.caf")));
  EXPECT_FALSE(m_database->fetchMeeting(started.id())->deletedAt);

  setStatus(started.id(), "finishing");
  EXPECT_EQ(actions(observingRemoval).deleteMeeting(started.id()), std::nullopt);
  EXPECT_EQ(removals, 1);
  EXPECT_FALSE(QFileInfo::exists(meetingFolder(started.id())));
  EXPECT_TRUE(QFileInfo::exists(m_outside.filePath(QStringLiteral("keep.wav"))));
  EXPECT_EQ(m_database->fetchMeeting(started.id())->deletedAt, instant(7200));
  EXPECT_EQ(m_database->fetchMeeting(bystander.id())->title, QStringLiteral("改名"));

  // Gone already: the store's description after the prefix.
  const std::optional<MeetingActionError> again = actions().deleteMeeting(started.id());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind(), MeetingActionError::Kind::failed);
  EXPECT_TRUE(again->description().startsWith(QStringLiteral("❌ 删除失败：")));

  // No folder on disk at all.
  setStatus(bystander.id(), "completed");
  EXPECT_EQ(actions().deleteMeeting(bystander.id()), std::nullopt);
  EXPECT_TRUE(m_database->fetchMeeting(bystander.id())->deletedAt);
}

// A folder that cannot be removed is reported; the meeting stays deleted and what is left
// of its folder stays on disk.
TEST_F(MeetingCommands, AFolderThatCannotGoIsReported) {
  const StartedMeeting started = startMeeting(*m_database, instant());
  setStatus(started.id(), "completed");
  const std::optional<MeetingActionError> outcome =
      actions([](const QString&) { throw Error(QStringLiteral("只读文件系统")); })
          .deleteMeeting(started.id());
  EXPECT_EQ(outcome, MeetingActionError::failed(QStringLiteral("❌ 删除失败：只读文件系统")));
  EXPECT_TRUE(m_database->fetchMeeting(started.id())->deletedAt);
}

// A template deleted meanwhile refuses before the notes runner is asked (there is none).
TEST_F(MeetingCommands, RegeneratingWithADeletedTemplateRefusesAtOnce) {
  const StartedMeeting started = startMeeting(*m_database, instant());
  EXPECT_EQ(runToEnd(actions().regenerateNotes(started.id(), NoteForm::synthesis,
                                               DetailLevel::balanced, QStringLiteral("CONFIG"),
                                               QStringLiteral("NO-SUCH-TEMPLATE"), std::nullopt)),
            QStringLiteral("这个提示词模板已被删除"));
}

// Answers the look-ups it holds; the Chinese text for any other.
class TableTranslator : public QTranslator {
public:
  explicit TableTranslator(QHash<QString, QString> table) : m_table(std::move(table)) {
    QCoreApplication::installTranslator(this);
  }
  ~TableTranslator() override { QCoreApplication::removeTranslator(this); }

  QString translate(const char*, const char* sourceText, const char*, int) const override {
    return m_table.value(QString::fromUtf8(sourceText));
  }
  bool isEmpty() const override { return false; }

private:
  QHash<QString, QString> m_table;
};

// Both runners, real, over a meeting that has no transcript yet.
class MeetingRunnerCommands : public RunnerTest {
protected:
  void TearDown() override {
    m_outline.reset();
    RunnerTest::TearDown();
  }
  MeetingActions actions() {
    if (!m_outline) {
      OutlineRunner::Services s;
      s.database = m_database;
      s.resolve = services().resolve;
      s.defaultConfigID = defaultConfig();
      s.now = [] { return QDateTime::currentDateTimeUtc(); };
      s.vocabulary = [](const QString&) { return std::optional<VocabularyHint>(); };
      m_outline = makeActor<OutlineRunner>(QStringLiteral("outline-runner"), s);
    }
    return MeetingActions({.database = m_database,
                           .rootDirectory = {},
                           .briefing = &runner(),
                           .outline = m_outline.get(),
                           .removeDirectory = &MeetingActions::removeItemIfExists,
                           .now = [] { return instant(7200); }});
  }

  ActorPtr<OutlineRunner> m_outline;
};

// A runner's refusal reaches the user in its display form, so a stored run message shows
// translated; the template refusal, worded by the command itself, is returned as it is. The
// translator words the runners' "no transcript" refusal as a stored run message to show
// which path a text takes.
TEST_F(MeetingRunnerCommands, RunnerRefusalsAreShownThroughTheDisplayTexts) {
  const QString meetingID = startMeeting(*m_database, instant()).id();
  const QString nested = CoreMessage::partFailed(1, 2, 2, CoreMessage::cancelled().text()).text();
  struct Case {
    const char* name;
    std::function<QCoro::Task<std::optional<QString>>(const MeetingActions&)> run;
    QString untranslated;
    QString translated;
  };
  const auto regenerate = [&](std::optional<QString> templateID) {
    return [=](const MeetingActions& commands) {
      return commands.regenerateNotes(meetingID, NoteForm::synthesis, DetailLevel::balanced,
                                      QStringLiteral("LLM"), templateID, std::nullopt);
    };
  };
  const QList<Case> cases{
      {"regenerate", regenerate(std::nullopt), QStringLiteral("这场会议没有可整理的转写内容"),
       QStringLiteral("1 of 2 done; part 2 failed: Cancelled")},
      {"complete outline",
       [&](const MeetingActions& commands) { return commands.completeOutline(meetingID, false); },
       QStringLiteral("这场会议没有可整理的转写内容"), QStringLiteral("1 of 2 done; part 2 failed: Cancelled")},
      {"deleted template", regenerate(QStringLiteral("NO-SUCH-TEMPLATE")),
       QStringLiteral("这个提示词模板已被删除"), nested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runToEnd(c.run(actions())), c.untranslated);
    const TableTranslator translator({
        {QStringLiteral("这场会议没有可整理的转写内容"), nested},
        {QStringLiteral("这个提示词模板已被删除"), nested},
        {QStringLiteral("已完成 %1/%2 部分；第 %3 部分失败：%4"),
         QStringLiteral("%1 of %2 done; part %3 failed: %4")},
        {QStringLiteral("已取消"), QStringLiteral("Cancelled")},
    });
    EXPECT_EQ(runToEnd(c.run(actions())), c.translated);
  }
}

TEST(MeetingTitleTexts, MessagesAfterATitleRun) {
  EXPECT_EQ(MeetingActions::titleRegenerateMessage(TitleRegenerateResult::renamed(QStringLiteral("新"))),
            std::nullopt);
  EXPECT_EQ(MeetingActions::titleRegenerateMessage(TitleRegenerateResult::busy()), std::nullopt);
  EXPECT_EQ(MeetingActions::titleRegenerateMessage(TitleRegenerateResult::noLLM()),
            QStringLiteral("需要大模型服务"));
  EXPECT_EQ(MeetingActions::titleRegenerateMessage(TitleRegenerateResult::failed(QStringLiteral("超时"))),
            QStringLiteral("重新提炼标题失败：超时"));
}

TEST(MeetingTitleTexts, MenuState) {
  struct Case {
    bool hasLLM;
    bool isRegenerating;
    MeetingTitleMenuState expected;
  };
  const Case cases[] = {
      {true, false, {true, true, std::nullopt}},
      {true, true, {true, false, std::nullopt}},
      {false, false, {true, false, QStringLiteral("需要大模型服务")}},
      {false, true, {true, false, QStringLiteral("需要大模型服务")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hasLLM << c.isRegenerating);
    EXPECT_EQ(MeetingTitleMenuState::make(c.hasLLM, c.isRegenerating), c.expected);
  }
  EXPECT_EQ(MeetingTitleMenuState::regenerateTitleLabel(true), QStringLiteral("正在提炼标题…"));
  EXPECT_EQ(MeetingTitleMenuState::regenerateTitleLabel(false), QStringLiteral("重新提炼标题"));
}

} // namespace
} // namespace tov
