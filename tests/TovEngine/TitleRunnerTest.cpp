// Meeting titles made by the title runner from the current note, over the chat-completion
// client and the loopback server, with the meeting rows in a database file.

#include "TovEngine/TitleRunner.h"
#include "tests/TovEngine/RunnerTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

// Fifty characters that are not white space.
const QString substantialNote = QStringLiteral("## 结论\n预算上限定为四十万，采购分两步走，本季度先买一台服务器，另一台放到下个季度，法务审批要六周。");

class Titles : public RunnerTest {
protected:
  // A meeting with its default title whose last segment ends at `lastEndMs`, with `note` as
  // its current note.
  QString storeMeeting(std::int64_t lastEndMs, const QString& note = substantialNote) {
    const StartedMeeting meeting = startMeeting(*m_database, instant());
    const QString id = meeting.id();
    m_database->write([&](Transaction& tx) {
      insertRecordingAndChunk(tx, id, id + QStringLiteral("-C"));
      insertSegment(tx, id + QStringLiteral("-S"), id, id + QStringLiteral("-C"), lastEndMs - 1000,
                    QStringLiteral("我们讨论了预算"));
      insertNoteVersion(tx, id + QStringLiteral("-N"), id, note, true);
    });
    return id;
  }

  TitleRunner& titles() {
    if (!m_titles) {
      TitleRunner::Services s;
      s.database = m_database;
      s.resolve = [this](const QString& configID) -> ResolvedModel {
        {
          std::lock_guard lock(m_mutex);
          m_resolvedConfigs << configID;
        }
        if (m_configGone)
          throw ModelConfigurationMissingError();
        return {loopbackModel(m_server.url(), m_session, m_limits), QStringLiteral("test-model")};
      };
      s.defaultConfigID = defaultConfig();
      s.now = [] { return instant(3600); };
      s.clock = &m_clock;
      m_titles = makeActor<TitleRunner>(QStringLiteral("title-runner"), s);
    }
    return *m_titles;
  }

  MeetingRecord meeting(const QString& id) const { return m_database->fetchMeeting(id).value(); }

  void TearDown() override {
    m_titles.reset();
    RunnerTest::TearDown();
  }

  ManualClock m_clock;
  std::atomic<bool> m_configGone = false;
  ActorPtr<TitleRunner> m_titles;
};

// An automatic title needs a meeting of at least a minute and a note of 50 characters
// that are not white space.
TEST_F(Titles, AnAutomaticTitleNeedsAMinuteAndASubstantialNote) {
  struct Case {
    const char* name;
    std::int64_t lastEndMs;
    QString note;
    bool renamed;
  };
  const Case cases[] = {
      {"a minute, 50 characters", 60000, substantialNote, true},
      {"59.999 seconds", 59999, substantialNote, false},
      {"49 characters", 60000, substantialNote.chopped(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = storeMeeting(c.lastEndMs, c.note);
    const QString before = meeting(id).title;
    if (c.renamed)
      m_server.enqueue(Reply::chatCompletion(QStringLiteral("「预算与采购」")));
    const TitleRegenerateResult result = await(titles().generate(id, true));
    if (c.renamed) {
      EXPECT_EQ(result, TitleRegenerateResult::renamed(QStringLiteral("预算与采购")));
      EXPECT_EQ(meeting(id).title, QStringLiteral("预算与采购"));
      EXPECT_EQ(meeting(id).titleSource, MeetingTitleSource::generated);
    } else {
      EXPECT_EQ(result, TitleRegenerateResult::failed({}));
      EXPECT_EQ(meeting(id).title, before);
    }
  }
  const QList<TestHttpServer::Request> requests = m_server.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].json()["max_tokens"], 64);
}

// The user's title wins over a slow automatic one; asked for explicitly, a title replaces
// even the user's.
TEST_F(Titles, AUserRenameDuringASlowReplySurvivesButRegenerateRenamesAnyTitle) {
  const QString id = storeMeeting(90000);
  m_server.enqueue(streamedReply(QStringLiteral("预算与采购"), 400ms));
  const auto automatic = startTask(titles().generate(id, true));
  ASSERT_TRUE(m_server.waitForRequests(1));
  m_database->renameMeeting(id, QStringLiteral("我的标题"), MeetingTitleSource::manual, instant(10));
  EXPECT_EQ(finishTask(automatic), TitleRegenerateResult::failed({}));
  EXPECT_EQ(meeting(id).title, QStringLiteral("我的标题"));
  EXPECT_EQ(meeting(id).titleSource, MeetingTitleSource::manual);

  EXPECT_EQ(await(titles().generate(id, true)), TitleRegenerateResult::failed({}))
      << "an automatic title never replaces the user's";
  m_server.enqueue(Reply::chatCompletion(QStringLiteral("标题：预算评审")));
  EXPECT_EQ(await(titles().regenerate(id)),
            TitleRegenerateResult::renamed(QStringLiteral("预算评审")));
  EXPECT_EQ(meeting(id).titleSource, MeetingTitleSource::generated);
}

// One titling per meeting at a time, other meetings side by side.
TEST_F(Titles, ASecondRequestWhileTitlingIsBusy) {
  const QString first = storeMeeting(90000);
  const QString second = storeMeeting(90000);
  m_server.enqueue(streamedReply(QStringLiteral("第一场"), 500ms));
  m_server.enqueue(Reply::chatCompletion(QStringLiteral("第二场")));
  const auto running = startTask(titles().regenerate(first));
  ASSERT_TRUE(m_server.waitForRequests(1));
  EXPECT_TRUE(await(titles().isRunning(first)));
  EXPECT_EQ(await(titles().regenerate(first)), TitleRegenerateResult::busy());
  EXPECT_EQ(await(titles().regenerate(second)),
            TitleRegenerateResult::renamed(QStringLiteral("第二场")));
  EXPECT_EQ(finishTask(running), TitleRegenerateResult::renamed(QStringLiteral("第一场")));
  EXPECT_FALSE(await(titles().isRunning(first)));
  m_server.enqueue(Reply::chatCompletion(QStringLiteral("第一场再来")));
  EXPECT_EQ(await(titles().regenerate(first)),
            TitleRegenerateResult::renamed(QStringLiteral("第一场再来")));
}

TEST_F(Titles, AMeetingDeletedWhileTheModelWorksKeepsItsTitle) {
  const QString id = storeMeeting(90000);
  m_server.enqueue(streamedReply(QStringLiteral("预算与采购"), 400ms));
  const auto running = startTask(titles().regenerate(id));
  ASSERT_TRUE(m_server.waitForRequests(1));
  const QString title = meeting(id).title;
  m_database->write([&](Transaction& tx) { markMeetingDeleted(tx, id); });
  EXPECT_EQ(finishTask(running), TitleRegenerateResult::failed(QStringLiteral("会议已删除")));
  EXPECT_EQ(meeting(id).title, title);
}

// Without a configuration, or with one the resolver reports gone (by its error type), there
// is no language model; a note is needed first.
TEST_F(Titles, NoLanguageModelAndNoNoteAreToldApart) {
  const QString id = storeMeeting(90000);
  m_noDefault = true;
  EXPECT_EQ(await(titles().regenerate(id)), TitleRegenerateResult::noLLM());
  m_titles.reset();
  m_noDefault = false;
  m_configGone = true;
  EXPECT_EQ(await(titles().regenerate(id)), TitleRegenerateResult::noLLM());
  EXPECT_EQ(m_resolvedConfigs, QStringList{QStringLiteral("LLM")});

  const QString blank = storeMeeting(90000, QStringLiteral(" \n\t "));
  EXPECT_EQ(await(titles().regenerate(blank)),
            TitleRegenerateResult::failed(QStringLiteral("这场会议还没有纪要，无法提炼标题")));
  EXPECT_EQ(await(titles().regenerate(QStringLiteral("NO-SUCH"))),
            TitleRegenerateResult::failed(QStringLiteral("会议已删除")));
  EXPECT_TRUE(m_server.requests().isEmpty());
}

// A service that never answers ends at the time limit, with its connection closed, and the
// meeting is no longer busy.
TEST_F(Titles, ATitleGivesUpAtItsTimeLimit) {
  const QString id = storeMeeting(90000);
  m_server.enqueue(Reply::stream().delta(QStringLiteral("预算")).holdOpen());
  const auto running = startTask(titles().regenerate(id));
  ASSERT_TRUE(m_server.waitForRequests(1));
  processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
  m_clock.advance(60s);
  EXPECT_EQ(finishTask(running),
            TitleRegenerateResult::failed(QStringLiteral("提炼标题超时（超过 60 秒）")));
  EXPECT_TRUE(m_server.waitForNoOpenConnections());
  EXPECT_FALSE(await(titles().isRunning(id)));
}

TEST_F(Titles, AnUnusableReplyRenamesNothing) {
  const QString id = storeMeeting(90000);
  const QString title = meeting(id).title;
  m_server.enqueue(Reply::chatCompletion(QStringLiteral("「」。")));
  EXPECT_EQ(await(titles().regenerate(id)),
            TitleRegenerateResult::failed(QStringLiteral("没有得到合适的标题，请稍后重试")));
  EXPECT_EQ(meeting(id).title, title);
}

} // namespace
} // namespace tov
