/*
 * Checks how BriefingEngine takes in the outcome of a model call and what it asks for next. The
 * engine holds nothing between calls: context and state go in, a new state comes out, and
 * nextStep() reads that state to choose a call, a wait, a stop or the final commit. The tests play
 * the runner by hand, feeding replies and provider errors for parts, repairs and the
 * consolidation, then comparing the fields of the state and the next step. A wait has to be
 * cleared before the next call is offered, and a stopped job has to be started again.
 */
#include "TovCore/Notes/BriefingEngine.h"

#include "TovCore/Notes/BriefingPlanner.h"
#include "TovCore/Support/Text.h"
#include "tests/TovCore/BriefingEngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tov::test;
using Language = ResolvedOutputLanguage;
using Purpose = BriefingCallPurpose;
using namespace std::chrono_literals;

// A job as the runner holds it, driven one call at a time.
struct Job {
  // The engine only reads this; tests change its plans directly when they need a part with an
  // exact source length.
  BriefingContext context;
  // Replaced as a whole by each engine call, so a copy taken earlier remains a valid picture of
  // the job at that moment.
  BriefingJobState state;

  // begin(), then apply() with the outcome.
  void call(const Purpose& purpose, const BriefingCallOutcome& outcome) {
    // The outcome is applied to the state that begin() returned, so whatever begin() records about
    // the call is there when its result arrives.
    state = BriefingEngine::begin(purpose, state);
    state = BriefingEngine::apply(outcome, purpose, context, state);
  }
  // Asking does not change the job, so a test may ask as often as it likes between calls.
  [[nodiscard]] BriefingStep next() const { return BriefingEngine::nextStep(context, state); }
  [[nodiscard]] const BriefingPartState& part(qsizetype index) const {
    // The index must name an existing part, which is 0 to 2 in a three-part job. The reference
    // points into the state, so it must not be used after the state has been replaced.
    return state.parts[index];
  }
};

Job jobOf(const QList<BriefingSourceSegment>& segments, NoteForm form, DetailLevel detail) {
  auto prepared = BriefingEngine::prepare(segments, notesOptions(form, detail), 0, smallCeiling,
                                          std::nullopt, u"JOB"_s);
  // A failed preparation marks the test as failed and yields an empty job, so that the missing
  // result is not dereferenced below.
  EXPECT_TRUE(prepared);
  return prepared ? Job{prepared->context, prepared->state} : Job{};
}

// Concise is enough for tests that don't look at length; those that need a length floor pass the
// detail themselves.
Job threePartJob(NoteForm form, DetailLevel detail = DetailLevel::concise) {
  return jobOf(threeTopicMeeting(), form, detail);
}

// A body of `characters` visible characters (the heading and its line feed count 6).
QString bodyOf(qsizetype characters) {
  // bodyOf(2999) is the heading followed by 2993 copies of one character. The count must be at
  // least 6, or the fill length would be negative.
  return u"## 预算\n"_s + QString(characters - 6, u'字');
}

const QString segmentWithAnchors =
    u"GPU 服务器每台 15 万，Kubernetes 集群扩容 3 个节点，\"数据出境\"审批要六周，SLA 99.9%。"_s;

// Anchor-rich speech: numbers with units, Latin words and a quoted term.
QList<BriefingSourceSegment> anchoredMeeting() {
  // One segment of one minute gives a job with a single part, which needs no consolidation.
  return BriefingSource::build({{0, minuteMs, std::nullopt, segmentWithAnchors}}, {});
}

TEST(BriefingEngineResults, TransientFailuresWaitLongerThenFailThePart) {
  // The delays run 5, 20 and 60 seconds over the first three failures. The fourth finds no delay
  // left and fails the part, hence four attempts but three automatic retries.
  Job job = threePartJob(NoteForm::synthesis);
  QList<double> waits;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const BriefingStep step = job.next();
    ASSERT_EQ(step.kind(), BriefingStep::Kind::callLLM);
    // The failed part is asked for again each time; the job does not move on to part 1 while part
    // 0 can still be retried.
    ASSERT_EQ(step.purpose(), Purpose::part(0));
    job.call(Purpose::part(0), ProviderError::transient(u"网络中断"_s));
    const BriefingStep after = job.next();
    // After the fourth failure the step is a stop, so nothing is added and the list ends with
    // three waits.
    if (after.kind() == BriefingStep::Kind::wait) {
      waits << after.seconds();
      EXPECT_EQ(job.part(0).status, BriefingPartStatus::pending);
      EXPECT_EQ(job.part(0).error, u"网络中断"_s);
      // Stands for the runner having waited. Without it the state would still hold the delay and
      // the next round would be given the same wait instead of a call.
      job.state = BriefingEngine::clearWait(job.state);
    }
  }
  EXPECT_EQ(waits, (QList<double>{5, 20, 60}));
  EXPECT_EQ(job.next(), BriefingStep::stop(BriefingStopReason::partial(
                            u"已完成 0/3 部分；第 1 部分失败：网络中断"_s)));
  EXPECT_EQ(job.part(0).status, BriefingPartStatus::failed);
  EXPECT_EQ(job.part(0).attempts, 4);
  EXPECT_EQ(job.part(0).autoRetries, 3);
  EXPECT_EQ(job.state.status, BriefingJobStatus::partial);
  // The last failure comes after the wait was cleared and schedules no new one, so the stopped job
  // holds no delay.
  EXPECT_FALSE(job.state.retryDelay);
  EXPECT_EQ(job.state.usage, LLMUsage::zero());
}

TEST(BriefingEngineResults, RateLimitWaitIsHeldBetweenOneAndTwoMinutes) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  // Usable requests are held within 1 to 120 seconds: 0.2 and -5 become 1, 300 and infinity become
  // 120, and 1.5 passes unchanged. No request and NaN both fall back to 20, which is longer than
  // the 5 seconds of a first transient failure.
  const struct {
    const char* name;
    std::optional<std::chrono::duration<double>> asked;
    double wait;
  } cases[] = {
      {"0.2 s", 0.2s, 1},
      {"300 s", 300s, 120},
      {"none", std::nullopt, 20},
      {"1.5 s", 1.5s, 1.5},
      {"negative", -5s, 1},
      {"not a number", std::chrono::duration<double>(std::nan("")), 20},
      {"infinite", std::chrono::duration<double>(infinity), 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new job for each case, so that every wait is that of a first retry.
    Job job = threePartJob(NoteForm::synthesis);
    job.call(Purpose::part(0), ProviderError::rateLimited(c.asked, u"请求过于频繁"_s));
    EXPECT_EQ(job.state.retryDelay, c.wait);
    EXPECT_EQ(job.part(0).error, u"请求过于频繁"_s);
    EXPECT_EQ(job.part(0).autoRetries, 1);
  }
}

TEST(BriefingEngineResults, FailuresThatCannotPassFailThePartAtOnce) {
  // Trying again with the same request cannot cure these, so one call is enough to end the job,
  // with no wait and no retry counted.
  const ProviderError errors[] = {
      ProviderError::authentication(u"密钥无效"_s),
      ProviderError::quotaExceeded(u"额度用完"_s),
      ProviderError::invalidInput(u"请求太长"_s),
      ProviderError::permanent(u"模型不存在"_s),
  };
  for (const ProviderError& error : errors) {
    SCOPED_TRACE(error.message().toStdString());
    Job job = threePartJob(NoteForm::synthesis);
    job.call(Purpose::part(0), error);
    // The reason starts from the count of finished parts and names the part from 1, while the code
    // counts from 0.
    EXPECT_EQ(job.next(), BriefingStep::stop(BriefingStopReason::partial(
                              u"已完成 0/3 部分；第 1 部分失败："_s + error.message())));
    EXPECT_EQ(job.part(0).status, BriefingPartStatus::failed);
    EXPECT_EQ(job.part(0).autoRetries, 0);
  }
}

// Each part counts its own retries, and a success clears them.
TEST(BriefingEngineResults, RetriesAreCountedPerPartAndClearedBySuccess) {
  Job job = threePartJob(NoteForm::synthesis);
  job.call(Purpose::part(0), ProviderError::transient(u"超时"_s));
  // A second failure is taken in although the first wait is still set; it moves the part on to its
  // second retry.
  job.call(Purpose::part(0), ProviderError::transient(u"超时"_s));
  job.state = BriefingEngine::clearWait(job.state);
  job.call(Purpose::part(0), reply(markedReply(u"预算"_s, u"## 预算\n内容"_s)));
  EXPECT_EQ(job.part(0).status, BriefingPartStatus::complete);
  // Success clears the retry count and the error, but attempts keeps the full history: two
  // failures and one reply.
  EXPECT_EQ(job.part(0).autoRetries, 0);
  EXPECT_EQ(job.part(0).error, QString());
  EXPECT_EQ(job.part(0).attempts, 3);

  job.call(Purpose::part(1), ProviderError::transient(u"超时"_s));
  // Part 0 has already used the first two delays. A count shared by the parts and never cleared
  // would give 60 here.
  EXPECT_EQ(job.state.retryDelay, 5);

  // A stored counter out of range still gives a defined wait.
  Job odd = threePartJob(NoteForm::synthesis);
  // A negative count is treated like that of a part not retried yet.
  odd.state.parts[2].autoRetries = -4;
  odd.call(Purpose::part(2), ProviderError::transient(u"超时"_s));
  EXPECT_EQ(odd.state.retryDelay, 5);
}

TEST(BriefingEngineResults, ConsolidationRetriesAndFailsOnItsOwnCounter) {
  Job job = threePartJob(NoteForm::synthesis);
  // The consolidation comes after the parts, so each of them needs a usable body first.
  for (int i = 0; i < 3; ++i)
    job.call(Purpose::part(i), reply(markedReply(u"摘要"_s, u"## 第"_s + QString::number(i) + u"节\n内容"_s)));
  job.call(Purpose::consolidation(), ProviderError::rateLimited(std::nullopt, u"限流"_s));
  EXPECT_EQ(job.state.consolidationStatus, ConsolidationStatus::pending);
  EXPECT_EQ(job.state.consolidationError, u"限流"_s);
  EXPECT_EQ(job.state.consolidationAutoRetries, 1);
  // No wait was asked for, so the first delay for a rate limit applies, the same one a part would
  // get.
  EXPECT_EQ(job.next(), BriefingStep::wait(20));

  job.state = BriefingEngine::clearWait(job.state);
  job.call(Purpose::consolidation(), ProviderError::permanent(u"服务下线"_s));
  EXPECT_EQ(job.state.consolidationStatus, ConsolidationStatus::failed);
  EXPECT_EQ(job.next(), BriefingStep::stop(BriefingStopReason::partial(
                            u"各部分已完成，全局成文失败：服务下线。分部结果已保留，可继续生成。"_s)));
  // The failure costs only the last step: the finished parts stay complete and need not be paid
  // for again.
  EXPECT_EQ(job.state.completedPartCount(), 3);

  // Continued: the consolidation is called again and its success clears the counter.
  job.state = BriefingEngine::start(job.state);
  // With the three parts still complete, continuing goes straight to the consolidation.
  EXPECT_EQ(job.next().purpose(), Purpose::consolidation());
  job.call(Purpose::consolidation(), ProviderError::transient(u"超时"_s));
  job.state = BriefingEngine::clearWait(job.state);
  job.call(Purpose::consolidation(), reply(u"## 全文\n内容"_s));
  EXPECT_EQ(job.state.consolidationStatus, ConsolidationStatus::complete);
  EXPECT_EQ(job.state.consolidationAutoRetries, 0);
  EXPECT_EQ(job.state.consolidationError, QString());
  EXPECT_EQ(job.next(), BriefingStep::commit(u"## 全文\n内容"_s));
}

TEST(BriefingEngineResults, MeasuresPartsAgainstTheirSource) {
  struct Case {
    const char* name;
    NoteForm form;
    DetailLevel detail;
    std::int64_t planChars;
    qsizetype bodyChars;
    std::int64_t minimum;
    std::int64_t target;
    PartQuality quality;
    bool awaitsRepair;
  };
  // Balanced detail over 10000 planned characters gives a floor of 3000 and a target of 4200, so
  // 2999 is under-detailed and 3000 is accepted. For 1200 characters at full detail the floor and
  // the target meet at 1104. A synthesis has a target but a floor of 0, and a part without speech
  // has neither.
  const Case cases[] = {
      {"one short of the floor", NoteForm::detailed, DetailLevel::balanced, 10000, 2999, 3000,
       4200, PartQuality::underDetailed, true},
      {"at the floor", NoteForm::detailed, DetailLevel::balanced, 10000, 3000, 3000, 4200,
       PartQuality::ok, false},
      {"absolute floor of a small part", NoteForm::detailed, DetailLevel::detailed, 1200, 1103,
       1104, 1104, PartQuality::underDetailed, true},
      {"synthesis has no floor", NoteForm::synthesis, DetailLevel::balanced, 10000, 10, 0, 3000,
       PartQuality::ok, false},
      {"part without speech", NoteForm::detailed, DetailLevel::balanced, 0, 10, 0, 0,
       PartQuality::ok, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = threePartJob(c.form, c.detail);
    // Overrides the length of the meeting's own text, so the floor follows from the number in the
    // table.
    job.context.plans[1].chars = c.planChars;
    job.call(Purpose::part(1), reply(markedReply(u"摘要"_s, bodyOf(c.bodyChars))));
    const BriefingPartState& part = job.part(1);
    EXPECT_EQ(part.status, BriefingPartStatus::complete);
    EXPECT_EQ(part.outputChars, c.bodyChars);
    EXPECT_EQ(part.minimumOutputChars, c.minimum);
    EXPECT_EQ(part.targetOutputChars, c.target);
    EXPECT_EQ(part.quality, c.quality);
    // Falling below the floor is what asks for a repair; the part itself already counts as
    // complete.
    EXPECT_EQ(part.awaitingRepair, c.awaitsRepair);
    EXPECT_EQ(part.summary, u"摘要"_s);
    EXPECT_EQ(part.finishReason, u"stop"_s);
    EXPECT_EQ(part.usage, (LLMUsage{10, 20, 0, 30}));
  }
}

TEST(BriefingEngineResults, AFewAnchorsMakeAPartUnderGroundedButNotRepaired) {
  Job job = jobOf(anchoredMeeting(), NoteForm::synthesis, DetailLevel::balanced);
  job.call(Purpose::part(0), reply(markedReply(u"摘要"_s, u"## 采购\n讨论了服务器。"_s)));
  // A synthesis has no length floor, so this grade comes from the anchors alone: at least four in
  // the speech and none of them in the body.
  EXPECT_EQ(job.part(0).quality, PartQuality::underGrounded);
  EXPECT_GE(job.part(0).groundingAnchors, 4);
  EXPECT_EQ(job.part(0).groundingMatched, 0);
  EXPECT_FALSE(job.part(0).awaitingRepair);
  // No repair is asked for, and with a single part there is nothing to consolidate, so the note is
  // ready at once.
  EXPECT_EQ(job.next().kind(), BriefingStep::Kind::commit);
}

TEST(BriefingEngineResults, RepliesWithoutAFullBodyStopTheJob) {
  struct Case {
    const char* name;
    LLMCallResult result;
    BriefingPartStatus status;
    QString text;
    QString error;
  };
  // The placeholder reply does have a body, but cleaning removes the unnamed owner and then the
  // empty task, which leaves nothing. A cut reply differs from the other two in that its text is
  // kept and its part ends as partial instead of failed.
  const Case cases[] = {
      {"only reasoning", reply(u"<think>还没想好</think>"_s), BriefingPartStatus::failed, {},
       u"本部分没有返回可见正文"_s},
      {"placeholders only", reply(markedReply(u"摘要"_s, u"- [ ] 负责人：待定"_s)),
       BriefingPartStatus::failed, {}, u"本部分没有返回可见正文"_s},
      {"cut after continuations", cutReply(markedReply(u"摘要"_s, u"## 预算\n说到一半"_s)),
       BriefingPartStatus::partial, u"## 预算\n说到一半"_s, u"本部分在续写后仍被输出上限截断"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = threePartJob(NoteForm::synthesis);
    job.call(Purpose::part(0), c.result);
    EXPECT_EQ(job.part(0).status, c.status);
    EXPECT_EQ(job.part(0).text, c.text);
    // The summary is not kept even when the reply carried one, since the body it describes is
    // missing or incomplete.
    EXPECT_EQ(job.part(0).summary, QString());
    EXPECT_EQ(job.part(0).error, c.error);
    EXPECT_EQ(job.state.status, BriefingJobStatus::partial);
    // The stop reason uses the same wording for a cut part as for a failed one; only the part's
    // status tells them apart.
    EXPECT_EQ(job.state.stopReason, u"已完成 0/3 部分；第 1 部分失败："_s + c.error);
    // The tokens were spent whether or not the reply was usable, so they are added to the job's
    // total.
    EXPECT_EQ(job.state.usage, c.result.usage);
    // Continuing the job writes the part again.
    const BriefingJobState continued = BriefingEngine::start(job.state);
    EXPECT_EQ(BriefingEngine::nextStep(job.context, continued).purpose(), Purpose::part(0));
  }
}

// A continued part that then answers with nothing visible fails, but keeps the text an
// earlier reply gave it.
TEST(BriefingEngineResults, AnEmptyReplyKeepsThePartsEarlierText) {
  const struct {
    const char* name;
    LLMCallResult result;
  } cases[] = {
      {"only reasoning", reply(u"<think>还没想好</think>"_s)},
      {"placeholders only", reply(markedReply(u"摘要"_s, u"- [ ] 负责人：待定"_s))},
      {"empty body", reply(markedReply(u"摘要"_s, QString()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = threePartJob(NoteForm::synthesis);
    // Leaves a partial part with visible text, which is what the next reply must not erase.
    job.call(Purpose::part(0), cutReply(markedReply(u"摘要"_s, u"## 预算\n说到一半"_s)));
    ASSERT_EQ(job.part(0).status, BriefingPartStatus::partial);
    // The job has stopped at this point and has to be started again before the part is written a
    // second time.
    job.state = BriefingEngine::start(job.state);
    job.call(Purpose::part(0), c.result);
    EXPECT_EQ(job.part(0).status, BriefingPartStatus::failed);
    EXPECT_EQ(job.part(0).error, u"本部分没有返回可见正文"_s);
    // Only the status and the error follow the new reply, so the reader still has the half-written
    // section.
    EXPECT_EQ(job.part(0).text, u"## 预算\n说到一半"_s);
  }
}

// A failure that is not retried leaves a wait an earlier retry set: only the runner's
// clearWait (or a stop, cancel or continue) takes it away.
TEST(BriefingEngineResults, AFinalFailureLeavesTheScheduledWait) {
  const struct {
    const char* name;
    Purpose purpose;
  } cases[] = {
      {"part", Purpose::part(1)},
      {"consolidation", Purpose::consolidation()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = threePartJob(NoteForm::synthesis);
    // The consolidation case has to finish all the parts first; the part case can begin on a fresh
    // job.
    if (c.purpose == Purpose::consolidation()) {
      for (int i = 0; i < 3; ++i)
        job.call(Purpose::part(i), reply(markedReply(u"摘要"_s, u"## 第"_s + QString::number(i) + u"节\n内容"_s)));
    }
    job.call(c.purpose, ProviderError::transient(u"超时"_s));
    ASSERT_EQ(job.state.retryDelay, 5);
    // There is deliberately no clearWait between the two calls, so the 5 seconds of the first
    // failure are still set when the final one arrives.
    job.call(c.purpose, ProviderError::permanent(u"服务下线"_s));
    EXPECT_EQ(job.state.status, BriefingJobStatus::partial);
    EXPECT_EQ(job.state.retryDelay, 5);
  }
}

TEST(BriefingEngineResults, StrayTodosAloneMakeTheBody) {
  Job job = threePartJob(NoteForm::synthesis);
  // The markers enclose nothing and the tasks follow the end marker. They are gathered as the
  // body, so the reply does not count as empty.
  job.call(Purpose::part(0),
           reply(u"<!-- colloquay-part-body-start --><!-- colloquay-part-body-end -->\n"
                 "- [ ] 张伟 提交对比表\n- [ ] 李娜 谈折扣"_s));
  EXPECT_EQ(job.part(0).text, u"- [ ] 张伟 提交对比表\n- [ ] 李娜 谈折扣"_s);
  EXPECT_EQ(job.part(0).status, BriefingPartStatus::complete);
}

// A repair is kept only when it raises characters + 120 per kept anchor.
TEST(BriefingEngineResults, RepairIsKeptOnlyWhenItAddsDetail) {
  struct Case {
    const char* name;
    BriefingCallOutcome outcome;
    bool accepted;
  };
  // The first draft has 2999 characters, so the same body ties and is refused, while one character
  // more wins. A cut reply is refused although its 3500 characters would score higher, because its
  // text is not finished.
  const Case cases[] = {
      {"same score", reply(markedReply(u"新摘要"_s, bodyOf(2999))), false},
      {"one point more", reply(markedReply(u"新摘要"_s, bodyOf(3000))), true},
      {"cut", cutReply(markedReply(u"新摘要"_s, bodyOf(3500))), false},
      {"empty", reply(u"<think>…</think>"_s), false},
      {"failed", ProviderError::transient(u"超时"_s), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = threePartJob(NoteForm::detailed, DetailLevel::balanced);
    // Gives a floor of 3000, one above the draft, so the part is sent to repair.
    job.context.plans[0].chars = 10000;
    job.call(Purpose::part(0), reply(markedReply(u"旧摘要"_s, bodyOf(2999))));
    ASSERT_EQ(job.next().purpose(), Purpose::repair(0));
    const BriefingPartState before = job.part(0);

    job.call(Purpose::repair(0), c.outcome);
    const BriefingPartState& part = job.part(0);
    // The repair is used up whatever came of it, and it is counted apart from attempts, which
    // stays at 1.
    EXPECT_EQ(part.repairAttempts, 1);
    EXPECT_FALSE(part.awaitingRepair);
    // Even a repair call that fails outright leaves the part complete, because the first draft is
    // still good enough to use.
    EXPECT_EQ(part.status, BriefingPartStatus::complete);
    EXPECT_EQ(part.attempts, 1);
    if (c.accepted) {
      EXPECT_EQ(part.text, bodyOf(3000));
      EXPECT_EQ(part.summary, u"新摘要"_s);
      EXPECT_EQ(part.outputChars, 3000);
      EXPECT_EQ(part.quality, PartQuality::ok);
    } else {
      EXPECT_EQ(part.text, before.text);
      EXPECT_EQ(part.summary, before.summary);
      EXPECT_EQ(part.outputChars, before.outputChars);
      EXPECT_EQ(part.quality, PartQuality::underDetailed);
    }
    // Never a second repair: the job goes on with the next part.
    EXPECT_EQ(job.next().purpose(), Purpose::part(1));
  }
}

TEST(BriefingEngineResults, AnOutcomeForAPartTheJobLacksOnlyAddsItsUsage) {
  const Job job = threePartJob(NoteForm::synthesis);
  // Index 3 is one past the last part and the others are negative. All must be turned away before
  // the list of parts is indexed.
  for (const Purpose& purpose : {Purpose::part(3), Purpose::repair(-1), Purpose::part(-1)}) {
    BriefingJobState expected = job.state;
    expected.usage = {10, 20, 0, 30};
    // The tokens are counted although there is no part to hold the text, so nothing but the usage
    // may differ. An error brings no usage and must leave the state equal to the one passed in.
    EXPECT_EQ(BriefingEngine::apply(reply(u"## 正文"_s), purpose, job.context, job.state), expected);
    EXPECT_EQ(BriefingEngine::apply(ProviderError::transient(u"超时"_s), purpose, job.context,
                                    job.state),
              job.state);
  }
  // A context with fewer plans than the state has parts.
  Job shorter = threePartJob(NoteForm::synthesis);
  // The state still has part 2 but the context no longer has a plan for it. A part needs both, so
  // the failure neither marks it nor schedules a wait.
  shorter.context.plans.removeLast();
  EXPECT_EQ(BriefingEngine::apply(ProviderError::transient(u"超时"_s), Purpose::part(2),
                                  shorter.context, shorter.state),
            shorter.state);
}

TEST(BriefingEngineResults, TopicMapIsRewrittenFromFinishedParts) {
  Job job = threePartJob(NoteForm::synthesis);
  const QString planned = job.state.topicMap;
  job.call(Purpose::part(0), reply(markedReply(u"预算差额"_s, u"## 预算\n内容"_s)));
  job.call(Purpose::part(1), reply(markedReply(u"分两步采购"_s, u"## 采购\n内容"_s)));
  // With two of three parts finished the planned map still stands; a map rebuilt now would have no
  // summary for the last part.
  EXPECT_EQ(job.state.topicMap, planned);
  job.call(Purpose::part(2), reply(markedReply(u"审批六周"_s, u"## 审批\n内容"_s)));
  // The rebuilt map takes the time range, the cleaned text and the summary of each part in order,
  // 15 minutes apiece.
  EXPECT_EQ(job.state.topicMap,
            BriefingPlanner::summaryTopicMap({{0, 15 * minuteMs, u"## 预算\n内容"_s, u"预算差额"_s},
                                              {15 * minuteMs, 30 * minuteMs, u"## 采购\n内容"_s,
                                               u"分两步采购"_s},
                                              {30 * minuteMs, 45 * minuteMs, u"## 审批\n内容"_s,
                                               u"审批六周"_s}},
                                             Language::zhHans));
}

TEST(BriefingEngineResults, PolishDropsGenericOwnersTheSourceNeverNames) {
  // The speech mentions 相关团队 but never 研发组, which is what decides between the two generic owners
  // below.
  const QList<BriefingSourceSegment> meeting = BriefingSource::build(
      {{0, minuteMs, std::nullopt, u"相关团队下周给出方案，张伟负责迁移。"_s}}, {});
  const Job single = jobOf(meeting, NoteForm::detailed, DetailLevel::balanced);
  // The third task has a nested item that holds only an unnamed team, so the whole item goes once
  // its owner is dropped. Two tasks written on one line are split into two. The diagram contains
  // the same owner text and has to come through unchanged.
  const QString body =
      u"## 摘要\n本次会议确定了迁移安排。\n\n## 待办\n"
      "- [ ] 给出方案（负责人：相关团队）\n"
      "- [ ] 评估成本 - [ ] 联系供应商\n"
      "- [ ] 谈折扣\n  - [ ] 负责人：研发组\n"
      "- [ ] 迁移 负责人：张伟\n"
      "```mermaid\ngraph TD\nA[负责人：研发组]\n```"_s;
  EXPECT_EQ(BriefingEngine::polishPartBody(body, 0, single.context),
            u"> [!abstract] 摘要\n> 本次会议确定了迁移安排。\n\n## 待办\n"
            "- [ ] 给出方案（负责人：相关团队）\n"
            "- [ ] 评估成本\n- [ ] 联系供应商\n"
            "- [ ] 谈折扣\n"
            "- [ ] 迁移 负责人：张伟\n"
            "```mermaid\ngraph TD\nA[负责人：研发组]\n```"_s);
  // Without a plan for the index no owner is judged, and only a one-part job gets its
  // abstract fixed.
  const Job three = threePartJob(NoteForm::detailed);
  // A three-part job has no plan 5, so there is no speech to check the owner against and it stays.
  EXPECT_EQ(BriefingEngine::polishPartBody(u"## 摘要\n- [ ] 谈折扣 负责人：研发组"_s, 5, three.context),
            u"## 摘要\n- [ ] 谈折扣 负责人：研发组"_s);
}

TEST(BriefingEngineResults, ConsolidatedNoteGathersEveryPartsTasks) {
  Job job = threePartJob(NoteForm::synthesis);
  job.call(Purpose::part(0), reply(markedReply(u"预算"_s, u"## 预算\n- [ ] 张伟 提交对比表"_s)));
  job.call(Purpose::part(1), reply(markedReply(u"采购"_s, u"## 采购\n- [ ] 李娜 谈折扣"_s)));
  job.call(Purpose::part(2), reply(markedReply(u"审批"_s, u"## 审批\n内容"_s)));
  // The reply leaves out the task of part 1, repeats that of part 0 and puts a new one after the
  // end marker, so that adding, not doubling and gathering are all tested at once.
  job.call(Purpose::consolidation(),
           reply(u"<!-- colloquay-part-body-start -->\n> [!abstract]\n> 预算按一百三十五万上报。\n\n"
                 "## 结论\n内容\n\n## 待办与未决问题\n- [ ] 张伟 提交对比表\n"
                 "<!-- colloquay-part-body-end -->\n- [ ] 王强 完成迁移"_s));
  // The missing task of part 1 comes before the stray one, the repeated task appears once, and the
  // untitled abstract gets the synthesis title.
  EXPECT_EQ(job.state.consolidationBody,
            u"> [!abstract] 会议梗概\n> 预算按一百三十五万上报。\n\n## 结论\n内容\n\n"
            "## 待办与未决问题\n- [ ] 张伟 提交对比表\n- [ ] 李娜 谈折扣\n- [ ] 王强 完成迁移"_s);
}

} // namespace
} // namespace tov
