// The pieces the language-model runners share: the provider bound to a meeting and the
// timed model call, over the chat-completion client and the loopback server; and the
// library vocabulary of a meeting, over a database file.

#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovEngine/LibraryVocabulary.h"
#include "TovEngine/MeetingBoundLLMProvider.h"
#include "TovEngine/ModelCall.h"
#include "tests/TovEngine/RunnerTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

// Runs model calls through their layers against the loopback server, and vocabulary lookups
// against stored rows. BoundModel builds a provider tied to one live meeting, and TimedCall adds a
// time limit on a hand-driven clock to that same provider; Vocabulary stands apart and uses the
// database alone. Calls start as tasks and progress while a helper pumps the event loop, after
// which the helper turns the outcome into a value to compare. A reply is queued before its call,
// and a deletion or cancellation in mid-call waits until the server has seen the request.
const QString meetingID = QStringLiteral("M1");

LLMRequest question() {
  return LLMRequest{{LLMMessage::user(QStringLiteral("你好"))}, 100, ThinkingMode::off};
}

class BoundModel : public ::testing::Test {
protected:
  void SetUp() override {
    m_database->write([](Transaction& tx) { insertMeeting(tx, meetingID, QStringLiteral("周会")); });
  }
  void deleteMeeting() {
    m_database->write([](Transaction& tx) { markMeetingDeleted(tx, meetingID); });
  }
  // Each call wraps a new provider around the fixture's own session, limit memory and database, so
  // a deletion written through m_database is visible to providers built earlier.
  std::shared_ptr<LLMProvider> bound() {
    return std::make_shared<MeetingBoundLLMProvider>(
        loopbackModel(m_server.url(), m_session, m_limits), m_database, meetingID);
  }
  // The provider's error, or none when it answered.
  std::optional<ProviderError> failureOf(const std::shared_ptr<RunningTask<LLMResponse>>& call) {
    // The error is stored as an exception pointer, so rethrowing is the way to get its type back.
    // Anything other than a ProviderError passes the catch and fails the test instead of counting
    // as an answer.
    processEventsUntil([&] { return call->ended; });
    try {
      if (call->error)
        std::rethrow_exception(call->error);
    } catch (const ProviderError& error) {
      return error;
    }
    return std::nullopt;
  }

  DatabaseFolder m_folder;
  // Opened from m_folder, which must therefore stay declared above it: members are initialised in
  // declaration order and destroyed in reverse.
  std::shared_ptr<AppDatabase> m_database = m_folder.open();
  TestHttpServer m_server;
  std::shared_ptr<HttpSession> m_session = std::make_shared<HttpSession>();
  LLMOutputLimitMemory m_limits;
};

// A meeting gone before the call is refused without a request; one deleted while the
// service answers loses the answer; a failing service's own error wins over the deletion.
TEST_F(BoundModel, RefusesCallsAndRepliesOfADeletedMeeting) {
  // One provider serves all three blocks, so the meeting's state has to be looked up per call. The
  // blocks also build on each other: the request count goes 1, 2 and then stays at 2.
  const std::shared_ptr<LLMProvider> provider = bound();
  const ProviderError gone = ProviderError::invalidInput(QStringLiteral("找不到这场会议"));
  {
    SCOPED_TRACE("alive");
    m_server.enqueue(Reply::chatCompletion(QStringLiteral("答复")));
    EXPECT_EQ(failureOf(startTask(provider->complete(question(), {}, {}))), std::nullopt);
  }
  {
    SCOPED_TRACE("deleted during the reply");
    m_server.enqueue(streamedReply(QStringLiteral("迟到的答复"), 400ms));
    const auto call = startTask(provider->complete(question(), {}, {}));
    // The "alive" block already sent one request, hence 2. Waiting here puts the deletion after
    // the request has left, so the refusal has to come from the check on the reply, not the one
    // before the call.
    ASSERT_TRUE(m_server.waitForRequests(2));
    deleteMeeting();
    EXPECT_EQ(failureOf(call), gone);
  }
  {
    SCOPED_TRACE("deleted before the next call");
    const auto call = startTask(provider->complete(question(), {}, {}));
    EXPECT_EQ(failureOf(call), gone);
    EXPECT_EQ(m_server.requests().size(), 2) << "no request for a deleted meeting";
  }
}

TEST_F(BoundModel, AFailingServiceKeepsItsOwnErrorAndCapabilitiesStay) {
  // The pause holds the 401 back so that the deletion is written while the call is still waiting;
  // without it the error could arrive first and the test would not pit one against the other.
  m_server.enqueue(Reply::error(401, QStringLiteral("bad key")).pause(300ms));
  const std::shared_ptr<LLMProvider> provider = bound();
  const auto call = startTask(provider->complete(question(), {}, {}));
  ASSERT_TRUE(m_server.waitForRequests(1));
  deleteMeeting();
  const std::optional<ProviderError> error = failureOf(call);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->category(), ProviderErrorCategory::authentication);
  // Read after the deletion: the capabilities are still reported for a meeting that is gone.
  EXPECT_EQ(provider->capabilities().maxOutputTokens, partCeiling);
}

class TimedCall : public BoundModel {
protected:
  std::shared_ptr<RunningTask<ModelCallResult>> timed(double seconds,
                                                  std::optional<QString> message = std::nullopt,
                                                  CancelToken token = {}) {
    const std::shared_ptr<LLMProvider> model = bound();
    // The lambda holds its own reference to the provider, which keeps it alive after this function
    // returns. It is run with the token handed to it, separate from the caller's token passed
    // below.
    ModelOperation operation = [model](CancelToken cancel) {
      return LLMCallDriver::run(model, question(), 1, {}, std::move(cancel));
    };
    return startTask(callWithTimeout(seconds, std::move(message), std::move(operation),
                                 std::move(token), m_clock));
  }
  ModelCallResult resultOf(const std::shared_ptr<RunningTask<ModelCallResult>>& call) {
    processEventsUntil([&] { return call->ended; });
    EXPECT_FALSE(call->error) << "the timed call never throws";
    // The fallback is an error with no text, so a call that ended without a value fails the
    // comparison instead of reading an empty optional.
    return call->value.value_or(ModelCallResult(ProviderError::permanent({})));
  }

  ManualClock m_clock;
};

// A slow service loses at the limit, with its connection closed; the text carries the whole
// seconds of the limit, or the caller's own text.
TEST_F(TimedCall, ASlowServiceTimesOutAtTheLimitWithItsConnectionClosed) {
  struct Case {
    const char* name;
    double seconds;
    std::optional<QString> message;
    QString expected;
  };
  // 35.9 tells cutting off from rounding, which would print 36. Only the text is cut: the clock
  // still has to reach 35.9 s.
  const Case cases[] = {
      {"outline limit", 35, std::nullopt, QStringLiteral("大纲整理超时（超过 35 秒）")},
      {"fraction cut off", 35.9, std::nullopt, QStringLiteral("大纲整理超时（超过 35 秒）")},
      {"own text", 90, QStringLiteral("沉淀提取超时（超过 90 秒）"),
       QStringLiteral("沉淀提取超时（超过 90 秒）")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream sends one piece and then stays open, so the call cannot finish by itself and only
    // the limit can end it.
    m_server.enqueue(Reply::stream().delta(QStringLiteral("半句")).holdOpen());
    const qsizetype before = m_server.requests().size();
    const auto call = timed(c.seconds, c.message);
    ASSERT_TRUE(m_server.waitForRequests(before + 1));
    // The limit must be asleep on the clock before time moves. If the clock went forward 34.99 s
    // first, a 35 s sleep begun afterwards would not be due until 69.99 s.
    processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
    m_clock.advance(std::chrono::duration_cast<MonotonicClock::duration>(
        std::chrono::duration<double>(c.seconds) - 10ms));
    // Gives a time-out that fired too early the chance to end the task before the check below.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(call->ended) << "no time-out before the limit";
    m_clock.advance(10ms);
    EXPECT_EQ(resultOf(call), ModelCallResult(ProviderError::transient(c.expected)));
    EXPECT_TRUE(m_server.waitForNoOpenConnections());
  }
}

TEST_F(TimedCall, AFasterOutcomeIsReturnedUnchanged) {
  m_server.enqueue(Reply::chatCompletion(QStringLiteral("大纲")));
  const ModelCallResult success = resultOf(timed(35));
  ASSERT_TRUE(std::holds_alternative<LLMCallResult>(success));
  EXPECT_EQ(std::get<LLMCallResult>(success).text, QStringLiteral("大纲"));

  m_server.enqueue(Reply::error(429, QStringLiteral("slow down")).header("Retry-After", "12"));
  const ModelCallResult failure = resultOf(timed(35));
  ASSERT_TRUE(std::holds_alternative<ProviderError>(failure));
  EXPECT_EQ(std::get<ProviderError>(failure).category(), ProviderErrorCategory::rateLimited);
  EXPECT_EQ(std::get<ProviderError>(failure).retryAfter(), 12s);
  // The clock never moved here, so a sleeper still counted would be a limit left running after its
  // call had ended.
  EXPECT_EQ(m_clock.sleeperCount(), 0u) << "the time limit ended with the call";
}

TEST_F(TimedCall, CancellingTheCallerEndsBothSidesAsCancelled) {
  m_server.enqueue(Reply::stream().delta(QStringLiteral("半句")).holdOpen());
  // The call receives a copy, so cancelling this token reaches it only because copies share their
  // state.
  CancelToken token;
  const auto call = timed(35, std::nullopt, token);
  ASSERT_TRUE(m_server.waitForRequests(1));
  token.cancel();
  // The clock stands still, so this cannot be the time-out; a cancellation comes back as a
  // transient error with its own text.
  EXPECT_EQ(resultOf(call), ModelCallResult(ProviderError::transient(QStringLiteral("已取消"))));
  EXPECT_TRUE(m_server.waitForNoOpenConnections());
}

class Vocabulary : public StoreTest {
protected:
  void SetUp() override {
    m_database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertMeetingInProject(tx, meetingID, QStringLiteral("周会"), QStringLiteral("A"));
      PersonRecord person = personRow(QStringLiteral("P1"), QStringLiteral("A"),
                                      QStringLiteral("张三"));
      person.aliases = {QStringLiteral("老张")};
      insertRecord(tx, person);
      insertRecord(tx, hotwordRow(QStringLiteral("H1"), QStringLiteral("A"), false,
                                  QStringLiteral("星火计划")));
    });
    m_database->setMeetingUseLibrary(meetingID, true, instant());
  }

  // Built before SetUp inserts any rows, so the entries have to be read when asked for, not at
  // construction.
  LibraryVocabulary m_vocabulary{m_database};
};

TEST_F(Vocabulary, AMeetingUsingItsLibraryGetsItsProjectsPeopleAndTerms) {
  const std::optional<VocabularyHint> hint = m_vocabulary.hint(meetingID);
  ASSERT_TRUE(hint);
  // An alias is an entry of its own, placed after its person's name, and terms follow people: 1
  // name + 1 alias + 1 term = 3.
  EXPECT_EQ(hint->entries, (QStringList{QStringLiteral("张三"), QStringLiteral("老张"),
                                        QStringLiteral("星火计划")}));
  EXPECT_EQ(m_vocabulary.entryCount(QStringLiteral("A")), 3);

  // A deleted meeting still gets it: only the runners decide what a deletion means.
  m_database->write([](Transaction& tx) { markMeetingDeleted(tx, meetingID); });
  EXPECT_EQ(m_vocabulary.hint(meetingID), hint);
}

TEST_F(Vocabulary, NoHintWithoutLibraryEntriesOrMeeting) {
  EXPECT_EQ(m_vocabulary.hint(QStringLiteral("NO-SUCH-MEETING")), std::nullopt);
  EXPECT_EQ(m_vocabulary.entryCount(QStringLiteral("B")), 0);
  m_database->write([](Transaction& tx) {
    insertMeetingInProject(tx, QStringLiteral("M2"), QStringLiteral("空项目"), QStringLiteral("B"));
  });
  m_database->setMeetingUseLibrary(QStringLiteral("M2"), true, instant());
  EXPECT_EQ(m_vocabulary.hint(QStringLiteral("M2")), std::nullopt) << "an empty library";
  // Project A still holds its three entries, so only the switch can explain the missing hint.
  m_database->setMeetingUseLibrary(meetingID, false, instant());
  EXPECT_EQ(m_vocabulary.hint(meetingID), std::nullopt) << "the library switched off";
}

TEST_F(Vocabulary, ALargeLibraryGivesExactlyTheLimit) {
  m_database->write([](Transaction& tx) {
    // With the three entries from SetUp this makes 153 candidates, which tests the cut only while
    // the limit is below that.
    for (int i = 0; i < 150; ++i) {
      insertRecord(tx, hotwordRow(QStringLiteral("T%1").arg(i), QStringLiteral("A"), false,
                                  QStringLiteral("术语%1").arg(i)));
    }
  });
  const std::optional<VocabularyHint> hint = m_vocabulary.hint(meetingID);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->count(), VocabularyBuilder::limit);
  // The count is capped like the hint, so it tells how many entries a call would carry, not how
  // many are stored.
  EXPECT_EQ(m_vocabulary.entryCount(QStringLiteral("A")), VocabularyBuilder::limit);
}

} // namespace
} // namespace tov
