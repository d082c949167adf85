/*
 * Checks how one logical model call is carried through several provider calls: a reply cut by the
 * length limit is continued, a blank cut reply is asked again, and the pieces are stitched into
 * one text with the usage summed. A scripted provider replays prepared outcomes and records each
 * request, so tests compare the result as well as the exact messages sent. ScriptedRun starts the
 * driver, waits for its task and gathers the progress counts. Failures and cancellation after the
 * first call are covered too, since some end the run with partial text and others must be
 * reported.
 */
#include "TovCore/LLM/LLMCallDriver.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Text.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>

using namespace tov;
using namespace std::chrono_literals;

namespace {

// One scripted outcome of a provider call.
struct Step {
  // A reply uses only response and a failure only error; a cancellation needs neither.
  enum class Kind { reply, failure, cancellation };
  Kind kind = Kind::reply;
  LLMResponse response;
  std::optional<ProviderError> error;

  // The default usage makes the sums show how many calls were answered: three replies add up to
  // {3, 3, 0, 6}.
  static Step cut(QString text, LLMUsage usage = {1, 1, 0, 2}) {
    return {Kind::reply, {std::move(text), FinishReason::length(), usage}, std::nullopt};
  }
  static Step done(QString text, LLMUsage usage = {1, 1, 0, 2}) {
    return {Kind::reply, {std::move(text), FinishReason::stop(), usage}, std::nullopt};
  }
  static Step fail(ProviderError error) { return {Kind::failure, {}, std::move(error)}; }
  // The user cancels while the call runs; the provider then stops as a real one does.
  static Step cancelled() { return {Kind::cancellation, {}, std::nullopt}; }
};

// Replays its steps in order, one per call, suspending once per call as a network call
// would. Reports progress at half and at the whole of each reply's characters.
class ScriptedProvider : public LLMProvider {
public:
  ScriptedProvider(std::deque<Step> steps, CancelToken userCancel)
      : m_steps(std::move(steps)), m_userCancel(std::move(userCancel)) {}

  LLMCapabilities capabilities() const override { return {}; }

  QCoro::Task<LLMResponse> complete(LLMRequest request, LLMProgress onProgress,
                                    CancelToken cancel) override {
    // Recorded before anything can fail, so requests() also counts calls that end in an error or a
    // cancellation.
    m_requests.append(request);
    // Even a zero delay goes through the event loop, so the driver has to cope with a call that
    // does not finish at once.
    co_await QCoro::sleepFor(0ms);
    // The driver may absorb a failure after the first call, so running past the script need not
    // show in the result. That is why tests compare the requests as well.
    if (m_steps.empty())
      throw ProviderError::permanent(QStringLiteral("script exhausted"));
    // Copied, because pop_front() destroys the element that front() refers to.
    Step step = m_steps.front();
    m_steps.pop_front();
    switch (step.kind) {
    case Step::Kind::reply: {
      // Counted in characters as a reader sees them, not in UTF-16 units. Halving rounds down, so
      // a reply of one character reports 0 and then 1.
      const std::int64_t count = text::graphemeCount(step.response.text);
      if (onProgress) {
        onProgress(count / 2);
        onProgress(count);
      }
      co_return step.response;
    }
    case Step::Kind::failure:
      throw *step.error;
    case Step::Kind::cancellation:
      // The provider's own copy is cancelled, and the token passed in by the driver must see it,
      // which works only if copies share their state. The throw after the check is reached when
      // the driver handed over some other token.
      m_userCancel.cancel();
      cancel.throwIfCancelled();
      throw ProviderError::permanent(QStringLiteral("token did not reach the provider"));
    }
    throw ProviderError::permanent(QStringLiteral("unknown step"));
  }

  const QList<LLMRequest>& requests() const { return m_requests; }
  bool scriptUsedUp() const { return m_steps.empty(); }

private:
  std::deque<Step> m_steps;
  CancelToken m_userCancel;
  QList<LLMRequest> m_requests;
};

struct ScriptedRun {
  CancelToken cancel;  // first: the provider holds a copy
  std::shared_ptr<ScriptedProvider> provider;
  QList<std::int64_t> progress;

  // Members are initialised in the order they are declared, so cancel already exists when it is
  // copied into the provider here.
  explicit ScriptedRun(std::deque<Step> steps) : provider(std::make_shared<ScriptedProvider>(std::move(steps), cancel)) {}

  LLMCallResult operator()(const LLMRequest& request, std::int64_t maxContinuations) {
    // The progress callback refers to this local mutex. That holds because the function does not
    // return before waitFor() has seen the task finish.
    std::mutex mutex;
    auto task = LLMCallDriver::run(
        provider, request, maxContinuations,
        [this, &mutex](std::int64_t count) {
          std::lock_guard lock(mutex);
          progress.append(count);
        },
        cancel);
    // QCoro::waitFor never returns when the task throws; catch inside the awaited task.
    std::optional<LLMCallResult> result;
    std::exception_ptr failure;
    // A coroutine lambda reaches its captures through the closure object, so the closure has to
    // outlive the coroutine. Being a named local, it does; a temporary would not last past its own
    // statement.
    const auto capture = [&]() -> QCoro::Task<> {
      try {
        result = co_await std::move(task);
      } catch (...) {
        failure = std::current_exception();
      }
    };
    QCoro::waitFor(capture());
    // Thrown only after the event loop has finished, so a test sees an ordinary exception. Without
    // a failure the result has been set, and reading it below is valid.
    if (failure)
      std::rethrow_exception(failure);
    return *result;
  }
};

// The last message is the user's, at index 3, where withEmptyRetryNote() adds its note. The
// earlier user message shows that the note goes on the last one and not the first.
const QList<LLMMessage> conversation{LLMMessage::system(QStringLiteral("你是会议纪要助手。")),
                                     LLMMessage::user(QStringLiteral("整理第一部分。")),
                                     LLMMessage::assistant(QStringLiteral("好的。")),
                                     LLMMessage::user(QStringLiteral("请输出纪要。"))};

LLMRequest request(ThinkingMode thinking = ThinkingMode::providerDefault) {
  return {conversation, 4096, thinking};
}

// The whole text so far goes in as one assistant message after the caller's own messages, followed
// by the request to carry on.
QList<LLMMessage> continuationOf(const QString& accumulated) {
  return conversation + QList<LLMMessage>{LLMMessage::assistant(accumulated),
                                          LLMMessage::user(LLMCallDriver::continuationInstruction())};
}

QList<LLMMessage> withEmptyRetryNote() {
  QList<LLMMessage> messages = conversation;
  messages[3].content += QStringLiteral("\n\n") + LLMCallDriver::emptyRetryInstruction();
  return messages;
}

// `count` distinct characters, so that no shorter overlap can match by accident.
QString distinct(int count, char16_t first = u'一') {
  QString text;
  for (int i = 0; i < count; ++i)
    text.append(QChar(char16_t(first + i)));
  return text;
}

} // namespace

// The other tests build their expected messages from these same functions, so a change of wording
// would go unnoticed everywhere but here.
TEST(LLMCallDriver, FixedInstructionTexts) {
  EXPECT_EQ(LLMCallDriver::continuationInstruction(),
            QStringLiteral("你上一条回复因长度上限被截断了。请直接从断点处继续输出剩余内容、无缝衔接，不要重复任何已输出的文字、不要重新开头、不要加任何前言或结束语，直接接着写。"));
  EXPECT_EQ(LLMCallDriver::emptyRetryInstruction(),
            QStringLiteral("上一次生成因思考或输出过长被截断，且没有产生可见正文。请直接完整回答原始任务，不要提及截断，不要加前言。"));
}

TEST(LLMCallDriver, UncutReplyIsReturnedAsReceived) {
  struct Case {
    const char* name;
    Step reply;
  };
  // Only the length reason triggers another call. A reply that stopped by itself is final even
  // when it is blank, and its surrounding spaces are kept.
  const Case cases[] = {
      {"empty stop", Step::done(QString(), {3, 0, 0, 3})},
      {"blank stop", Step::done(QStringLiteral(" \n"), {3, 1, 0, 4})},
      {"other reason", {Step::Kind::reply, {QStringLiteral(" 部分 "), FinishReason::other(QStringLiteral("content_filter")), {}}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run({c.reply});
    const auto result = run(request(), 3);
    EXPECT_EQ(result, (LLMCallResult{c.reply.response.text, c.reply.response.finishReason, false,
                                     c.reply.response.usage, 0}));
    EXPECT_EQ(run.provider->requests(), QList<LLMRequest>{request()});
  }
}

TEST(LLMCallDriver, BlankCutReplyIsAskedAgainWithoutReasoning) {
  // The blank reply is paid for although its text is dropped: the usage is the sum of both calls,
  // 10 + 10, 50 + 4, 50 + 0 and 60 + 14. The repeat does not count as a continuation.
  ScriptedRun run({Step::cut(QStringLiteral("\n"), {10, 50, 50, 60}), Step::done(QStringLiteral("纪要正文"), {10, 4, 0, 14})});
  const auto result = run(request(ThinkingMode::on), 3);
  EXPECT_EQ(result, (LLMCallResult{QStringLiteral("纪要正文"), FinishReason::stop(), false, {20, 54, 50, 74}, 0}));
  ASSERT_EQ(run.provider->requests().size(), 2);
  // Same messages and limit; only the thinking mode differs.
  EXPECT_EQ(run.provider->requests()[1], (LLMRequest{conversation, 4096, ThinkingMode::off}));
  // The retry reports the provider's own count, as the first call does.
  EXPECT_EQ(run.progress, (QList<std::int64_t>{0, 1, 2, 4}));
}

TEST(LLMCallDriver, CutRetryKeepsReasoningOffForContinuations) {
  // Three calls but one continuation: the first repeat replaces the blank reply, and only the
  // third call adds to a text. Reasoning stays off for it, since it had just used up a reply.
  ScriptedRun run({Step::cut(QString()), Step::cut(distinct(20)), Step::done(QStringLiteral("完"))});
  const auto result = run(request(), 2);
  EXPECT_EQ(result, (LLMCallResult{distinct(20) + QStringLiteral("完"), FinishReason::stop(), false, {3, 3, 0, 6}, 1}));
  ASSERT_EQ(run.provider->requests().size(), 3);
  EXPECT_EQ(run.provider->requests()[2], (LLMRequest{continuationOf(distinct(20)), 4096, ThinkingMode::off}));
}

TEST(LLMCallDriver, BlankCutReplyWithReasoningOffAsksAfresh) {
  // No reasoning-off retry; the note goes on the last user message and no assistant
  // message carries the blank text. The blank text itself stays at the front.
  ScriptedRun run({Step::cut(QStringLiteral("  \n")), Step::done(QStringLiteral("\n正文"))});
  const auto result = run(request(ThinkingMode::off), 1);
  // Here the second call does use up a continuation, the only one allowed. The line feed that
  // opens the new piece is dropped at the seam, while the blank start from the first reply stays.
  EXPECT_EQ(result, (LLMCallResult{QStringLiteral("  \n正文"), FinishReason::stop(), false, {2, 2, 0, 4}, 1}));
  ASSERT_EQ(run.provider->requests().size(), 2);
  EXPECT_EQ(run.provider->requests()[1], (LLMRequest{withEmptyRetryNote(), 4096, ThinkingMode::off}));
}

TEST(LLMCallDriver, EmptyRetryNoteNeedsAUserMessage) {
  // With no user message to carry the note, the same request is sent again unchanged.
  const LLMRequest systemOnly{{LLMMessage::system(QStringLiteral("只有系统消息"))}, std::nullopt, ThinkingMode::off};
  ScriptedRun run({Step::cut(QString()), Step::done(QStringLiteral("答"))});
  EXPECT_EQ(run(systemOnly, 1).text, QStringLiteral("答"));
  EXPECT_EQ(run.provider->requests()[1], systemOnly);
}

TEST(LLMCallDriver, ContinuesCutRepliesUpToTheLimit) {
  // The three texts differ at every seam, so stitching removes nothing and the expected text is
  // their plain sum.
  const QString first = distinct(30);
  const QString second = distinct(30, u'甲');
  const QString third = distinct(30, u'丁');
  struct Case {
    const char* name;
    std::int64_t maxContinuations;
    std::deque<Step> steps;
    LLMCallResult expected;
    qsizetype calls;
  };
  // A limit of zero or less leaves the cut reply as it is, marked truncated. A blank continuation
  // ends the run: it counts as a call and its usage is added, 1 + 5, 1 + 7 and 2 + 12, but
  // continuations stays 0. Blank lines around a continuation are removed before it is joined.
  const Case cases[] = {
      {"no continuations allowed", 0, {Step::cut(first)}, {first, FinishReason::length(), true, {1, 1, 0, 2}, 0}, 1},
      {"negative limit", -1, {Step::cut(first)}, {first, FinishReason::length(), true, {1, 1, 0, 2}, 0}, 1},
      {"three cuts, two continuations", 2, {Step::cut(first), Step::cut(second), Step::cut(third)},
       {first + second + third, FinishReason::length(), true, {3, 3, 0, 6}, 2}, 3},
      {"continuation ends normally", 3, {Step::cut(first), Step::done(second)},
       {first + second, FinishReason::stop(), false, {2, 2, 0, 4}, 1}, 2},
      {"blank continuation ends the run", 3, {Step::cut(first), Step::cut(QStringLiteral(" \n\t"), {5, 7, 0, 12})},
       {first, FinishReason::length(), true, {6, 8, 0, 14}, 0}, 2},
      {"continuation padded with blank lines", 3, {Step::cut(first), Step::done(QStringLiteral("\n\n") + second + QStringLiteral("\n"))},
       {first + second, FinishReason::stop(), false, {2, 2, 0, 4}, 1}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run(c.steps);
    EXPECT_EQ(run(request(ThinkingMode::on), c.maxContinuations), c.expected);
    EXPECT_EQ(run.provider->requests().size(), c.calls);
  }
}

TEST(LLMCallDriver, EachContinuationIsBuiltFromTheCallersMessages) {
  const QString first = distinct(30);
  const QString second = distinct(30, u'甲');
  ScriptedRun run({Step::cut(first), Step::cut(second), Step::done(QStringLiteral("尾"))});
  const LLMRequest original = request(ThinkingMode::on);
  const auto result = run(original, 3);
  EXPECT_EQ(result.continuations, 2);
  const auto& requests = run.provider->requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0], original);
  EXPECT_EQ(requests[1], (LLMRequest{continuationOf(first), 4096, ThinkingMode::on}));
  // Built again from the caller's messages, so the first continuation's instruction is not
  // repeated and both pieces form a single assistant message.
  EXPECT_EQ(requests[2], (LLMRequest{continuationOf(first + second), 4096, ThinkingMode::on}));
  // Progress: the first call's own counts, then each continuation's on top of the text
  // accumulated before it.
  EXPECT_EQ(run.progress, (QList<std::int64_t>{15, 30, 45, 60, 60, 61}));
}

// Characters outside the basic plane are two UTF-16 units each: a continuation's progress
// starts from the characters gathered before it, not from their units.
TEST(LLMCallDriver, ContinuationProgressCountsCharacters) {
  QString first;
  for (char32_t emoji = U'😀'; emoji < U'😀' + 30; ++emoji)
    first += QString::fromUcs4(&emoji, 1);
  // Guards the premise of the test: 30 characters take 60 units, so counting units would start the
  // continuation at 60 instead of 30.
  ASSERT_EQ(first.size(), 60);
  ScriptedRun run({Step::cut(first), Step::done(QStringLiteral("尾"))});
  EXPECT_EQ(run(request(ThinkingMode::on), 1).text, first + QStringLiteral("尾"));
  EXPECT_EQ(run.progress, (QList<std::int64_t>{15, 30, 30, 31}));
}

TEST(LLMCallDriver, FirstFailureIsReportedUnchanged) {
  // The delay and the message let the comparison below notice an error that was wrapped or
  // rebuilt. The script has only this step, so a second call would end in a different error.
  const auto error = ProviderError::rateLimited(12.5s, QStringLiteral("请求过于频繁"));
  ScriptedRun run({Step::fail(error)});
  try {
    (void)run(request(), 3);
    FAIL() << "no error";
  } catch (const ProviderError& thrown) {
    EXPECT_TRUE(thrown == error);
  }
}

TEST(LLMCallDriver, LaterFailuresThatAreNotPassingEndTheRunTruncated) {
  const QString first = distinct(30);
  const QString second = distinct(30, u'甲');
  struct Case {
    const char* name;
    ThinkingMode thinking;
    std::deque<Step> steps;
    LLMCallResult expected;
  };
  const auto refused = ProviderError::invalidInput(QStringLiteral("上下文过长"));
  // In the first row the text gathered so far is worth keeping, so the refusal only marks it
  // truncated; the usage covers the two calls that answered. In the second row the first reply was
  // blank, so a fresh answer is asked for after the failed retry. That takes one continuation, and
  // the usage is {7, 9, 9, 16} plus {1, 1, 0, 2}.
  const Case cases[] = {
      {"failed second continuation", ThinkingMode::on,
       {Step::cut(first), Step::cut(second), Step::fail(refused)},
       {first + second, FinishReason::length(), true, {2, 2, 0, 4}, 1}},
      {"failed reasoning-off retry falls back to the first reply", ThinkingMode::providerDefault,
       {Step::cut(QString(), {7, 9, 9, 16}), Step::fail(ProviderError::permanent(QStringLiteral("不支持"))),
        Step::done(QStringLiteral("答"))},
       {QStringLiteral("答"), FinishReason::stop(), false, {8, 10, 9, 18}, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run(c.steps);
    EXPECT_EQ(run(request(c.thinking), 3), c.expected);
    // Shows that the failing step was really reached and that the run did not stop before it.
    EXPECT_TRUE(run.provider->scriptUsedUp());
  }
  // After a failed retry the caller's own thinking mode and the fresh-answer note are used.
  ScriptedRun run({Step::cut(QString()), Step::fail(refused), Step::done(QStringLiteral("答"))});
  (void)run(request(ThinkingMode::on), 1);
  EXPECT_EQ(run.provider->requests()[2], (LLMRequest{withEmptyRetryNote(), 4096, ThinkingMode::on}));
}

TEST(LLMCallDriver, PassingFailuresAfterTheFirstCallAreReported) {
  const QString first = distinct(30);
  struct Case {
    const char* name;
    std::deque<Step> steps;
    ProviderError expected;
  };
  const auto network = ProviderError::transient(QStringLiteral("网络连接中断"));
  const auto limited = ProviderError::rateLimited(3.0s, QStringLiteral("慢一点"));
  // These failures may pass by themselves, so they are reported even though text has been
  // gathered; returning it as truncated would hide that another attempt could complete it. A
  // failed reasoning-off retry does not fall back to a fresh question here, unlike after a
  // refusal.
  const Case cases[] = {
      {"network failure during a continuation", {Step::cut(first), Step::fail(network)}, network},
      {"rate limit during a continuation", {Step::cut(first), Step::fail(limited)}, limited},
      {"network failure during the second continuation",
       {Step::cut(first), Step::cut(distinct(30, u'甲')), Step::fail(network)}, network},
      {"network failure during the reasoning-off retry", {Step::cut(QString()), Step::fail(network)}, network},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run(c.steps);
    try {
      const auto result = run(request(ThinkingMode::on), 3);
      // Does not leave the test, unlike FAIL(), so the remaining rows still run.
      ADD_FAILURE() << "returned \"" << result.text.toStdString() << "\", truncated " << result.truncated;
    } catch (const ProviderError& thrown) {
      EXPECT_TRUE(thrown == c.expected) << thrown.message().toStdString();
    }
    EXPECT_TRUE(run.provider->scriptUsedUp());
  }
}

TEST(LLMCallDriver, CancellationIsNeverACutReply) {
  const QString first = distinct(30);
  struct Case {
    const char* name;
    std::deque<Step> steps;
  };
  // One row for each place where a call can be running. A cancellation must not be mistaken for a
  // refused continuation, which would return the partial text as a truncated result.
  const Case cases[] = {
      {"during the first call", {Step::cancelled()}},
      {"during the reasoning-off retry", {Step::cut(QString()), Step::cancelled()}},
      {"during a continuation", {Step::cut(first), Step::cancelled()}},
      {"during the second continuation", {Step::cut(first), Step::cut(distinct(30, u'甲')), Step::cancelled()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run(c.steps);
    EXPECT_THROW((void)run(request(), 3), CancelledError);
    // The cancelling step comes last in each script, so an empty script proves that the
    // cancellation struck at the call the row names.
    EXPECT_TRUE(run.provider->scriptUsedUp());
  }
}

TEST(LLMCallDriver, CancellationWinsOverWhatTheProviderReported) {
  // A provider that maps an aborted call to an ordinary failure, or finishes its reply just
  // as the user cancels: the run still ends as cancelled.
  struct Case {
    const char* name;
    Step afterCancel;
  };
  const Case cases[] = {
      {"reported as refused", Step::fail(ProviderError::invalidInput(QStringLiteral("aborted")))},
      {"reply completed", Step::done(QStringLiteral("尾"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run({Step::cut(distinct(30)), c.afterCancel});
    // Reply and failure steps in the scripted provider do not look at the token, so the
    // CancelledError expected below has to come from the driver's own check.
    run.cancel.cancel();
    EXPECT_THROW((void)run(request(), 3), CancelledError);
  }
}

TEST(LLMCallDriver, UnclosedReasoningNeverReachesTheText) {
  const QString answer = distinct(30);
  struct Case {
    const char* name;
    ThinkingMode thinking;
    std::deque<Step> steps;
    LLMCallResult expected;
  };
  // Everything from an unclosed tag on is dropped, whatever the tag's case, and the rest is judged
  // as if it had been the reply. Nothing left of a cut reply makes it blank: that is repeated with
  // reasoning off, or asked afresh as a continuation when it was off already. In the fourth row
  // "续" remains, so it counts as the one continuation allowed and the run ends truncated. A reply
  // that stopped inside reasoning was not cut, so it ends as an empty text.
  const Case cases[] = {
      {"cut inside reasoning counts as blank", ThinkingMode::providerDefault,
       {Step::cut(QStringLiteral("<think>先分析议题……")), Step::done(answer)},
       {answer, FinishReason::stop(), false, {2, 2, 0, 4}, 0}},
      {"cut inside reasoning with reasoning off asks afresh", ThinkingMode::off,
       {Step::cut(QStringLiteral("<Think>先分析")), Step::done(answer)},
       {answer, FinishReason::stop(), false, {2, 2, 0, 4}, 1}},
      {"answer then unclosed reasoning", ThinkingMode::on,
       {Step::cut(answer + QStringLiteral("<think>再想想")), Step::done(QStringLiteral("尾"))},
       {answer + QStringLiteral("尾"), FinishReason::stop(), false, {2, 2, 0, 4}, 1}},
      {"last continuation cut in reasoning", ThinkingMode::on,
       {Step::cut(answer), Step::cut(QStringLiteral("续<think>推理")), },
       {answer + QStringLiteral("续"), FinishReason::length(), true, {2, 2, 0, 4}, 1}},
      {"stopped inside reasoning", ThinkingMode::on,
       {Step::done(QStringLiteral("<THINK>没有结束"))},
       {QString(), FinishReason::stop(), false, {1, 1, 0, 2}, 0}},
      {"closed block stays, later unclosed one goes", ThinkingMode::on,
       {Step::done(QStringLiteral("<think>a</think>答<think>b"))},
       {QStringLiteral("<think>a</think>答"), FinishReason::stop(), false, {1, 1, 0, 2}, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run(c.steps);
    // The limit of one continuation is what makes the row cut twice end as truncated.
    EXPECT_EQ(run(request(c.thinking), 1), c.expected);
    EXPECT_TRUE(run.provider->scriptUsedUp());
  }
}

TEST(LLMCallDriverStitch, RemovesOnlyOverlapsOfSixteenToFourHundredCharacters) {
  // Exactly the shortest overlap that is removed; the row with 15 characters shows the other side
  // of the limit.
  const QString tail16 = distinct(16, u'甲');
  struct Case {
    const char* name;
    QString accumulated;
    QString piece;
    QString expected;
  };
  // Short repeats may be chance, so below 16 characters both copies stay. Of several possible
  // overlaps the longest is taken; a shorter one would leave part of the "abab" run doubled.
  // Characters are compared by canonical equivalence: an e with a combining accent equals the
  // single é, and the spelling already gathered is kept. A flag of two code points is one
  // character, so 14 + 2 reach the limit, while 15 emoji do not, although they fill 30 units.
  const Case cases[] = {
      {"empty accumulated", QString(), QStringLiteral("x"), QStringLiteral("x")},
      {"empty piece", QStringLiteral("x"), QString(), QStringLiteral("x")},
      {"overlap of 20", distinct(10) + distinct(20, u'甲'), distinct(20, u'甲') + QStringLiteral("尾"),
       distinct(10) + distinct(20, u'甲') + QStringLiteral("尾")},
      {"overlap of 16", distinct(10) + tail16, tail16 + QStringLiteral("尾"), distinct(10) + tail16 + QStringLiteral("尾")},
      {"overlap of 15 stays doubled", distinct(10) + distinct(15, u'甲'), distinct(15, u'甲') + QStringLiteral("尾"),
       distinct(10) + distinct(15, u'甲') + distinct(15, u'甲') + QStringLiteral("尾")},
      {"shorter than 16 in all", QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("abcabc")},
      {"longest overlap wins", QStringLiteral("abababababababababababab"), QStringLiteral("abababababababababababX"),
       QStringLiteral("ababababababababababababX")},
      {"whole piece repeated", distinct(5) + distinct(20, u'甲'), distinct(20, u'甲'), distinct(5) + distinct(20, u'甲')},
      {"canonically equal seam", distinct(15) + QStringLiteral("e\u0301"), distinct(15) + QStringLiteral("\u00e9。"),
       distinct(15) + QStringLiteral("e\u0301。")},
      {"emoji count as one character each", QString(16, u'x') + QString::fromUcs4(U"\U0001F44D\U0001F1E8\U0001F1F3"),
       QString(14, u'x') + QString::fromUcs4(U"\U0001F44D\U0001F1E8\U0001F1F3") + QStringLiteral("!"),
       QString(16, u'x') + QString::fromUcs4(U"\U0001F44D\U0001F1E8\U0001F1F3") + QStringLiteral("!")},
      {"15 emoji are fewer than 16 characters", QString::fromUcs4(std::u32string(15, U'\U0001F600').c_str()),
       QString::fromUcs4(std::u32string(15, U'\U0001F600').c_str()),
       QString::fromUcs4(std::u32string(30, U'\U0001F600').c_str())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LLMCallDriver::stitch(c.accumulated, c.piece), c.expected);
  }
}

TEST(LLMCallDriverStitch, ComparesAtMostFourHundredCharacters) {
  const QString shared400 = QString(400, u'字');
  // With one repeated character every length of overlap fits, so the upper limit alone decides:
  // 400 of the 401 go, and one is left before the ending.
  const QString shared401 = QString(401, u'字');
  // 401 repeated characters: only 400 can be removed.
  EXPECT_EQ(LLMCallDriver::stitch(QStringLiteral("头") + shared401, shared401 + QStringLiteral("尾")),
            QStringLiteral("头") + shared401 + QStringLiteral("字尾"));
  // With distinct characters only the full 401 would line up. That is over the limit, and at 400
  // the two sides are shifted by one character and differ, so nothing is removed.
  const QString distinct401 = distinct(401);
  EXPECT_EQ(LLMCallDriver::stitch(distinct401, distinct401 + QStringLiteral("尾")),
            distinct401 + distinct401 + QStringLiteral("尾"));
  // Exactly 400 is still within the limit, so the second copy disappears completely.
  EXPECT_EQ(LLMCallDriver::stitch(shared400, shared400), shared400);
}
