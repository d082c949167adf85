/*
 * Checks the notes engine call by call, with no provider and no model reply. The flow is prepare,
 * which turns segments and options into a context and a job state, then nextStep and the request
 * builders, which read that pair, and the reducers, which return a changed copy of the state. The
 * tests edit a prepared state by hand to reach a situation and compare the returned step, request
 * or state as a whole value, so a field that changes unexpectedly also fails. Expected requests
 * are put together from the same prompt and budget helpers, which pins what goes into them but not
 * the prompt wording.
 */
#include "TovCore/Notes/BriefingEngine.h"

#include "TovCore/Notes/BriefingBudget.h"
#include "TovCore/Notes/BriefingPlanner.h"
#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/Meeting/CoreMessage.h"
#include "TovCore/Notes/FidelityPolicy.h"
#include "TovCore/Notes/GroundingAssessment.h"
#include "TovCore/Support/StableHash.h"
#include "TovCore/Support/Text.h"
#include "tests/TovCore/BriefingEngineTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tov::test;
using Language = ResolvedOutputLanguage;

// Argument order differs from BriefingEngine::prepare: the missing chunk count comes last here and
// third there. A refused job is a non-fatal failure that yields an empty preparation, so a test
// that indexes its plans or parts relies on the segments holding visible speech. JOB-NEW in a
// result shows that a new job was made and no stored one was taken up.
BriefingPreparation prepared(const QList<BriefingSourceSegment>& segments,
                             const BriefingOptions& options,
                             std::optional<std::int64_t> ceiling = smallCeiling,
                             const std::optional<BriefingJobState>& stored = std::nullopt,
                             std::int64_t missingChunkCount = 0) {
  auto result = BriefingEngine::prepare(segments, options, missingChunkCount, ceiling, stored,
                                        u"JOB-NEW"_s);
  EXPECT_TRUE(result.has_value());
  return result.value_or(BriefingPreparation{});
}

// The small default ceiling is what cuts this meeting into three windows; with no ceiling the same
// synthesis job has nothing to consolidate. The synthesis form leaves the consolidation pending,
// the detailed form marks it as not needed.
BriefingPreparation threePartPreparation(NoteForm form = NoteForm::synthesis) {
  return prepared(threeTopicMeeting(), notesOptions(form, DetailLevel::concise));
}

BriefingSourceSegment segmentOf(QString text, bool missing = false) {
  BriefingSourceSegment segment;
  segment.endMs = 1000;
  segment.text = std::move(text);
  segment.isMissing = missing;
  return segment;
}

// One segment whose rendered source has exactly `sourceChars` characters.
QList<BriefingSourceSegment> sourceOf(std::int64_t sourceChars, std::int64_t durationMs) {
  // Measures how many characters the rendering adds around a one-character text, then fills the
  // rest. If the frame took 20 characters, a request for 22000 would give a text of 21980. The
  // duration is set before measuring, so whatever the rendering shows of it is already counted.
  // sourceChars must exceed the frame, or the text comes out empty and the total is missed.
  BriefingSourceSegment segment = segmentOf(u"字"_s);
  segment.endMs = durationMs;
  const std::int64_t overhead =
      text::graphemeCount(BriefingSource::join({segment}, Language::zhHans)) - 1;
  segment.text = QString(sourceChars - overhead, u'字');
  return {segment};
}

// 21 entries of 1500 characters: 31,500 characters of speech.
QList<BriefingSourceSegment> longMeeting() {
  QList<BriefingSource::TranscriptEntry> entries;
  // Back-to-back entries of one minute each. The total lies between the 30000 and 33000 windows
  // used by the part size test, so those two windows cut the meeting differently; changing the
  // count or the length here can take that difference away.
  for (int i = 0; i < 21; ++i)
    entries.append({i * minuteMs, (i + 1) * minuteMs, std::nullopt,
                    repeatedSentence(u"我们讨论预算和采购的安排。"_s, 1500)});
  return BriefingSource::build(entries, {});
}

// A job needs at least one segment with visible text. Without it prepare returns no value, so the
// caller learns there is nothing to write before any step is asked for.
TEST(BriefingEngine, PrepareFindsNothingToWriteWithoutVisibleSpeech) {
  // Carries an interruption but no text: a recorded gap alone must not count as speech.
  BriefingSourceSegment gap;
  gap.interruption = BriefingInterruption{12.5, u"来电"_s};
  const struct {
    const char* name;
    QList<BriefingSourceSegment> segments;
  } cases[] = {
      {"no segments", {}},
      {"only missing spans", {segmentOf({}, true), segmentOf({}, true)}},
      {"only white space", {segmentOf(u" \n\t\u3000"_s)}},
      {"only a recording gap", {gap}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the engine directly, because the prepared helper would report the missing value as a
    // failure.
    EXPECT_FALSE(BriefingEngine::prepare(c.segments, notesOptions(NoteForm::synthesis,
                                                                  DetailLevel::balanced),
                                         0, std::nullopt, std::nullopt, u"JOB"_s));
  }
}

// The rows sit on both sides of the tier limits and show that length or duration alone can raise
// the tier. At 0.74 hours, 21999 characters are short and 22000 are medium; 100 characters become
// medium at 0.75 hours; 90000 characters are ultra even with a duration of 0.
TEST(BriefingEngine, PrepareClassifiesTheMeetingByCharactersAndDuration) {
  constexpr std::int64_t hourMs = 3'600'000;
  const struct {
    std::int64_t sourceChars;
    std::int64_t durationMs;
    LengthTier tier;
  } cases[] = {
      {21999, hourMs * 74 / 100, LengthTier::shortMeeting},
      {22000, hourMs * 74 / 100, LengthTier::medium},
      {100, hourMs * 3 / 4, LengthTier::medium},
      {89999, hourMs * 29 / 10, LengthTier::longMeeting},
      {90000, 0, LengthTier::ultra},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sourceChars);
    const BriefingPreparation job =
        prepared(sourceOf(c.sourceChars, c.durationMs),
                 notesOptions(NoteForm::synthesis, DetailLevel::balanced), std::nullopt);
    // Fatal on purpose: if sourceOf missed the exact length, a row one character from a limit
    // would no longer test that limit.
    ASSERT_EQ(job.state.sourceChars, c.sourceChars);
    EXPECT_EQ(job.context.transcriptChars, c.sourceChars);
    EXPECT_EQ(job.context.tier, c.tier);
  }
}

// With no ceiling the window follows language and form: 33000 for balanced English synthesis,
// 22000 for the Chinese one. A ceiling can shrink it, 20000 to a window of 30000 and 1000 to one
// of 4000, while 0 behaves like no ceiling at all.
TEST(BriefingEngine, PartSizeFollowsFormLanguageAndCeiling) {
  const QList<BriefingSourceSegment> meeting = longMeeting();
  const struct {
    const char* name;
    BriefingOptions options;
    std::optional<std::int64_t> ceiling;
    std::int64_t window;
  } cases[] = {
      {"english synthesis balanced", notesOptions(NoteForm::synthesis, DetailLevel::balanced,
                                                  OutputLanguage::english),
       std::nullopt, 33000},
      {"small ceiling", notesOptions(NoteForm::synthesis, DetailLevel::balanced,
                                     OutputLanguage::english),
       1000, 4000},
      {"ceiling below the target", notesOptions(NoteForm::synthesis, DetailLevel::balanced,
                                                OutputLanguage::english),
       20000, 30000},
      {"ceiling 0 sets no bound", notesOptions(NoteForm::synthesis, DetailLevel::balanced,
                                               OutputLanguage::english),
       0, 33000},
      {"chinese synthesis balanced", notesOptions(NoteForm::synthesis, DetailLevel::balanced),
       std::nullopt, 22000},
      {"chinese detailed concise", notesOptions(NoteForm::detailed, DetailLevel::concise),
       std::nullopt, 28000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BriefingPreparation job = prepared(meeting, c.options, c.ceiling);
    // The window is checked through its effect: the plans must equal those the planner makes when
    // given the expected size. Two sizes that cut the meeting alike would pass for each other,
    // which is why the last two checks exist.
    EXPECT_EQ(job.context.plans, BriefingPlanner::plan(meeting, c.window));
  }
  // The windows above really differ for this meeting.
  EXPECT_EQ(BriefingPlanner::plan(meeting, 33000).size(), 1);
  // Together with the line before, this proves that the row with ceiling 20000 could not pass if
  // the ceiling were ignored: a 33000 window gives one part, a 30000 window gives two.
  EXPECT_EQ(BriefingPlanner::plan(meeting, 30000).size(), 2);
}

// Passes 2 missing chunks so that the count is seen to travel into the state. The context is
// checked field by field, the state in one comparison.
TEST(BriefingEngine, PrepareBuildsAFreshJob) {
  const QList<BriefingSourceSegment> meeting = threeTopicMeeting();
  const BriefingOptions options = notesOptions(NoteForm::synthesis, DetailLevel::concise);
  const BriefingPreparation job = prepared(meeting, options, smallCeiling, std::nullopt, 2);

  const QString source = BriefingSource::join(meeting, Language::zhHans);
  const BriefingContext& context = job.context;
  ASSERT_EQ(context.plans.size(), 3);
  EXPECT_EQ(context.options, options);
  EXPECT_EQ(context.resolvedLanguage, Language::zhHans);
  EXPECT_EQ(context.tier, LengthTier::medium);  // 45 minutes
  EXPECT_EQ(context.modeGuidance,
            BriefingPrompts::modeGuidance(NoteForm::synthesis, DetailLevel::concise,
                                          LengthTier::medium, std::nullopt,
                                          OutputLanguage::zhHans, Language::zhHans));
  EXPECT_EQ(context.policy, FidelityPolicy::make(NoteForm::synthesis, DetailLevel::concise));
  EXPECT_EQ(context.transcriptChars, text::graphemeCount(source));
  EXPECT_EQ(context.durationMs, 45 * minuteMs);
  EXPECT_EQ(context.ceiling, smallCeiling);

  QList<BriefingPartState> parts;
  // Built from the plan's position, times, hash and size alone. Everything else keeps its default,
  // so the comparison also shows that a fresh part has no text, attempts or errors.
  for (const BriefingPartPlan& plan : context.plans)
    parts << BriefingPartState(plan.index, plan.segmentStart, plan.segmentEnd, plan.startMs,
                               plan.endMs, plan.sourceHash, plan.chars);
  // The hash here covers the whole joined source and decides whether a stored job still fits,
  // whereas each part carries its plan's own hash for its window. The consolidation starts as
  // pending because this is a synthesis job with more than one part.
  const BriefingJobState expected(u"JOB-NEW"_s, 1, options, Language::zhHans,
                                  stableHash(source), context.transcriptChars,
                                  45 * minuteMs, 2, parts, ConsolidationStatus::pending,
                                  BriefingPlanner::programmaticTopicMap(context.plans,
                                                                        Language::zhHans));
  EXPECT_EQ(job.state, expected);

  // One part or the detailed form: nothing to consolidate.
  EXPECT_EQ(prepared(meeting, options, std::nullopt).state.consolidationStatus,
            ConsolidationStatus::notNeeded);
  EXPECT_EQ(threePartPreparation(NoteForm::detailed).state.consolidationStatus,
            ConsolidationStatus::notNeeded);
  // An automatic language is read off the transcript.
  const QList<BriefingSourceSegment> english = BriefingSource::build(
      {{0, minuteMs, std::nullopt, u"We agreed on the budget and the hiring plan."_s}}, {});
  EXPECT_EQ(prepared(english, notesOptions(NoteForm::synthesis, DetailLevel::balanced,
                                           OutputLanguage::automatic))
                .state.resolvedLanguage,
            Language::english);
}

// Preparing with a matching stored job repairs what an interruption left behind. Work marked as
// running can have no call behind it any more, so it goes back to pending, while finished parts
// stay.
TEST(BriefingEngine, ResumeKeepsFinishedWorkAndRestartsInterruptedWork) {
  const QList<BriefingSourceSegment> meeting = threeTopicMeeting();
  const BriefingOptions options = notesOptions(NoteForm::synthesis, DetailLevel::concise);
  BriefingJobState stored = threePartPreparation().state;
  stored.id = u"JOB-STORED"_s;
  stored.status = BriefingJobStatus::running;
  stored.parts[0].status = BriefingPartStatus::complete;
  stored.parts[0].text = u"## 预算\n内容"_s;
  // Complete but too thin, with no repair attempt recorded. That combination is what makes the
  // resumed job ask for a repair, even though the stored state had not set the flag.
  stored.parts[0].quality = PartQuality::underDetailed;
  stored.parts[1].status = BriefingPartStatus::running;
  stored.parts[1].attempts = 1;
  stored.consolidationStatus = ConsolidationStatus::running;
  stored.usage = {1, 2, 3, 6};
  stored.retryDelay = 20;

  const BriefingPreparation resumed =
      prepared(meeting, options, smallCeiling, storedForm(stored), 4);
  // Starts from the stored state, so whatever is not changed below must survive: the identifier,
  // the running status, the one attempt already made on part 2 and the usage counted so far.
  BriefingJobState expected = stored;
  expected.parts[0].awaitingRepair = true;  // under-detailed and never repaired
  expected.parts[1].status = BriefingPartStatus::pending;
  expected.parts[1].error = u"上次运行中断，等待恢复"_s;
  expected.consolidationStatus = ConsolidationStatus::pending;
  expected.consolidationError = u"上次全局成文中断，等待恢复"_s;
  // Comes from the new call, which passed 4, and replaces the stored count.
  expected.missingChunkCount = 4;
  // A wait that was due before the interruption is dropped, so the resumed job can go on at once.
  expected.retryDelay.reset();
  EXPECT_EQ(resumed.state, expected);

  // The stored language stays, though the options would now detect another.
  BriefingJobState english = threePartPreparation().state;
  // The stored options must equal the new ones for the job to be resumed at all, so both sides are
  // set to automatic. The resolved language is then the one point where they could disagree.
  english.options.outputLanguage = OutputLanguage::automatic;
  english.resolvedLanguage = Language::english;
  BriefingOptions automatic = options;
  automatic.outputLanguage = OutputLanguage::automatic;
  EXPECT_EQ(prepared(meeting, automatic, smallCeiling, english).state.resolvedLanguage,
            Language::english);
}

// Each row differs from a resumable job in one respect: the options, the pipeline version or the
// hash of the whole source. Any one of them is enough to give up the stored job.
TEST(BriefingEngine, ResumeStartsAFreshJobWhenTheStoredOneDoesNotMatch) {
  const QList<BriefingSourceSegment> meeting = threeTopicMeeting();
  const BriefingOptions options = notesOptions(NoteForm::synthesis, DetailLevel::concise);
  BriefingJobState stored = threePartPreparation().state;
  stored.id = u"JOB-STORED"_s;
  // Gives the stored job some finished work, so that a completed count of 0 in the result proves
  // it was not carried over.
  stored.parts[0].status = BriefingPartStatus::complete;

  BriefingOptions otherDetail = options;
  otherDetail.detail = DetailLevel::balanced;
  BriefingJobState otherVersion = stored;
  otherVersion.pipelineVersion = 2;
  BriefingJobState otherSource = stored;
  otherSource.sourceHash = u"0000000000000000"_s;
  const struct {
    const char* name;
    BriefingOptions options;
    BriefingJobState stored;
  } cases[] = {
      {"other detail level", otherDetail, stored},
      {"other pipeline version", options, otherVersion},
      {"other source", options, otherSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BriefingJobState state = prepared(meeting, c.options, smallCeiling, c.stored).state;
    EXPECT_EQ(state.id, u"JOB-NEW"_s);
    EXPECT_EQ(state.completedPartCount(), 0);
  }
}

// The hash of the whole source still matches here, so the job itself is resumed and windows are
// compared one by one. A mismatch of the whole hash would drop the job instead.
TEST(BriefingEngine, ResumeRewritesPartsWhoseWindowChanged) {
  const QList<BriefingSourceSegment> meeting = threeTopicMeeting();
  const BriefingOptions options = notesOptions(NoteForm::synthesis, DetailLevel::concise);
  BriefingJobState stored = threePartPreparation().state;
  for (BriefingPartState& part : stored.parts) {
    part.status = BriefingPartStatus::complete;
    part.text = u"正文"_s;
  }
  // Differs from the map the planner would make, so keeping the stored map and rebuilding it give
  // visibly different results.
  stored.topicMap = u"从摘要重建的主题"_s;
  stored.consolidationStatus = ConsolidationStatus::complete;
  stored.consolidationBody = u"全文"_s;

  // Everything finished: kept as it is, topic map included.
  EXPECT_EQ(prepared(meeting, options, smallCeiling, stored).state, stored);

  // The transcript of part 2's window changed since.
  stored.parts[1].sourceHash = u"ffffffffffffffff"_s;
  // Part 2 returns to its fresh form while part 1 keeps its text. The consolidated body and the
  // topic map go as well, since both may rest on the text that is being rewritten.
  const BriefingPreparation resumed = prepared(meeting, options, smallCeiling, stored);
  const BriefingPartPlan& plan = resumed.context.plans[1];
  EXPECT_EQ(resumed.state.parts[1],
            BriefingPartState(plan.index, plan.segmentStart, plan.segmentEnd, plan.startMs,
                              plan.endMs, plan.sourceHash, plan.chars));
  EXPECT_EQ(resumed.state.parts[0], stored.parts[0]);
  EXPECT_EQ(resumed.state.consolidationStatus, ConsolidationStatus::pending);
  EXPECT_EQ(resumed.state.consolidationBody, QString());
  EXPECT_EQ(resumed.state.topicMap,
            BriefingPlanner::programmaticTopicMap(resumed.context.plans, Language::zhHans));
}

// What the engine asks for next, by status and progress.
TEST(BriefingEngine, NextStepFollowsTheJob) {
  const BriefingPreparation job = threePartPreparation();
  const BriefingContext& context = job.context;
  const auto withStatus = [&](BriefingJobStatus status, QString reason = {}) {
    BriefingJobState state = job.state;
    state.status = status;
    state.stopReason = std::move(reason);
    return state;
  };
  // Sets a consolidated body whatever the status, to show that the status decides: with notNeeded
  // the parts are assembled and the body is ignored, with failed the consolidation is asked for
  // again. The white space around the body is there for the trimming row.
  const auto allComplete = [&](ConsolidationStatus consolidation) {
    BriefingJobState state = job.state;
    for (BriefingPartState& part : state.parts) {
      part.status = BriefingPartStatus::complete;
      part.text = u"## 第"_s + QString::number(part.index + 1) + u"节\n内容"_s;
    }
    state.consolidationStatus = consolidation;
    state.consolidationBody = u"\n  # 全文\n"_s;
    return state;
  };
  // Has both a wait and a repair due. The wait must win, or the retry delay would be skipped by
  // going straight to another call.
  BriefingJobState waiting = job.state;
  waiting.retryDelay = 20;
  waiting.parts[1].awaitingRepair = true;
  // The higher part is flagged first to show that the index sets the order, not the moment of
  // flagging. The consolidation is pending too and has to come after the repairs, because it is
  // written from the part texts.
  BriefingJobState twoRepairs = allComplete(ConsolidationStatus::pending);
  twoRepairs.parts[2].awaitingRepair = true;
  twoRepairs.parts[1].awaitingRepair = true;
  // Part 3 is already complete, so the engine has to look for the first part that is not complete
  // and cannot derive it from a count of finished ones.
  BriefingJobState secondPending = allComplete(ConsolidationStatus::pending);
  secondPending.parts[1].status = BriefingPartStatus::pending;
  // Parts marked complete but holding nothing but spaces: the job must stop as failed and not
  // commit an empty note.
  BriefingJobState emptyParts = allComplete(ConsolidationStatus::notNeeded);
  for (BriefingPartState& part : emptyParts.parts)
    part.text = u"  "_s;
  // Four parts against three plans. The engine stops as failed instead of pairing a part with a
  // window that does not exist.
  BriefingJobState extraPart = job.state;
  extraPart.parts.append(extraPart.parts.last());

  const struct {
    const char* name;
    BriefingJobState state;
    BriefingStep expected;
  } cases[] = {
      {"partial", withStatus(BriefingJobStatus::partial, u"停了"_s),
       BriefingStep::stop(BriefingStopReason::partial(u"停了"_s))},
      {"failed", withStatus(BriefingJobStatus::failed, u"坏了"_s),
       BriefingStep::stop(BriefingStopReason::failed(u"坏了"_s))},
      {"cancelled", withStatus(BriefingJobStatus::cancelled, u"已取消"_s),
       BriefingStep::stop(BriefingStopReason::cancelled())},
      {"completed", withStatus(BriefingJobStatus::completed), BriefingStep::done()},
      {"a wait comes before a repair", waiting, BriefingStep::wait(20)},
      {"fresh job", job.state,
       BriefingStep::callLLM(BriefingCallPurpose::part(0),
                             *BriefingEngine::partRequest(context, job.state, 0))},
      {"lower repair first", twoRepairs,
       BriefingStep::callLLM(BriefingCallPurpose::repair(1),
                             *BriefingEngine::repairRequest(context, twoRepairs, 1))},
      {"first part not complete", secondPending,
       BriefingStep::callLLM(BriefingCallPurpose::part(1),
                             *BriefingEngine::partRequest(context, secondPending, 1))},
      {"failed consolidation is called again", allComplete(ConsolidationStatus::failed),
       BriefingStep::callLLM(BriefingCallPurpose::consolidation(),
                             BriefingEngine::consolidationRequest(
                                 context, allComplete(ConsolidationStatus::failed)))},
      {"consolidated body, trimmed", allComplete(ConsolidationStatus::complete),
       BriefingStep::commit(u"# 全文"_s)},
      {"parts assembled", allComplete(ConsolidationStatus::notNeeded),
       BriefingStep::commit(u"## 第1节\n内容\n\n## 第2节\n内容\n\n## 第3节\n内容"_s)},
      {"nothing visible", emptyParts,
       BriefingStep::stop(BriefingStopReason::failed(u"没有生成可见正文"_s))},
      {"parts that do not match the plans", extraPart,
       BriefingStep::stop(BriefingStopReason::failed(BriefingEngine::mismatchedStateMessage()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the request inside the step as well, so a call for the right purpose with the wrong
    // part's text would fail.
    EXPECT_EQ(BriefingEngine::nextStep(context, c.state), c.expected);
  }
}

// States and plans can disagree in either direction. nextStep answers with a failed stop, the
// request builders return no value, and begin leaves the parts as they were for an index outside
// the list.
TEST(BriefingEngine, NextStepNeverReachesPastThePlans) {
  const BriefingPreparation job = threePartPreparation();
  BriefingContext fewerPlans = job.context;
  // Two plans against three parts, the reverse of the extra part in the previous test.
  fewerPlans.plans.removeLast();
  const BriefingStep mismatch =
      BriefingStep::stop(BriefingStopReason::failed(BriefingEngine::mismatchedStateMessage()));
  EXPECT_EQ(BriefingEngine::nextStep(fewerPlans, job.state), mismatch);
  EXPECT_EQ(BriefingEngine::nextStep(BriefingContext{}, job.state), mismatch);
  EXPECT_FALSE(BriefingEngine::partRequest(job.context, job.state, 3));
  EXPECT_FALSE(BriefingEngine::partRequest(job.context, job.state, -1));
  BriefingJobState noParts = job.state;
  noParts.parts.clear();
  EXPECT_FALSE(BriefingEngine::repairRequest(job.context, noParts, 0));
  EXPECT_EQ(BriefingEngine::begin(BriefingCallPurpose::part(7), job.state).parts, job.state.parts);
}

TEST(BriefingEngine, ReducersMoveTheJobAlong) {
  // Fills the state with leftovers: a wait, a running, a failed and a partial part, errors, used
  // retries and a running consolidation. Each reducer then has something to clear and something it
  // must leave alone.
  BriefingJobState base = threePartPreparation().state;
  base.status = BriefingJobStatus::running;
  base.retryDelay = 5;
  base.parts[0].status = BriefingPartStatus::running;
  base.parts[0].error = u"网络错误"_s;
  base.parts[1].status = BriefingPartStatus::failed;
  base.parts[1].autoRetries = 3;
  base.parts[1].error = u"额度不足"_s;
  base.parts[1].text = u"旧正文"_s;
  base.parts[2].status = BriefingPartStatus::partial;
  base.parts[2].awaitingRepair = true;
  base.consolidationStatus = ConsolidationStatus::running;
  base.consolidationError = u"超时"_s;

  // Applies the change to a copy of base, so an expected state reads as the list of differences.
  // It holds base by reference, so base must be complete before the table below is built.
  const auto changed = [&](auto change) {
    BriefingJobState state = base;
    change(state);
    return state;
  };
  BriefingJobState cancelledBase = base;
  cancelledBase.status = BriefingJobStatus::cancelled;
  BriefingJobState completed = base;
  completed.status = BriefingJobStatus::completed;
  BriefingJobState failedConsolidation = base;
  failedConsolidation.consolidationStatus = ConsolidationStatus::failed;
  failedConsolidation.consolidationAutoRetries = 3;

  // Beginning a repair is expected to change nothing, not even the repair count. A job saved while
  // the repair call is under way therefore still shows the repair as due, and a resumed run makes
  // it again.
  const struct {
    const char* name;
    BriefingJobState result;
    BriefingJobState expected;
  } cases[] = {
      {"begin a part", BriefingEngine::begin(BriefingCallPurpose::part(1), base),
       changed([](BriefingJobState& s) {
         // The old text, the 3 automatic retries and the wait of 5 seconds stay. Beginning counts
         // an attempt and clears the last error, nothing more.
         s.parts[1].status = BriefingPartStatus::running;
         s.parts[1].attempts = 1;
         s.parts[1].error.clear();
       })},
      {"begin the consolidation", BriefingEngine::begin(BriefingCallPurpose::consolidation(), base),
       changed([](BriefingJobState& s) {
         // The consolidation is already running in base, so its status does not show up among the
         // differences.
         s.consolidationAttempts = 1;
         s.consolidationError.clear();
       })},
      {"begin a repair", BriefingEngine::begin(BriefingCallPurpose::repair(2), base), base},
      {"clear the wait", BriefingEngine::clearWait(base),
       changed([](BriefingJobState& s) { s.retryDelay.reset(); })},
      {"stop as partial", BriefingEngine::applyStop(BriefingStopReason::partial(u"中断"_s), base),
       changed([](BriefingJobState& s) {
         // Stopping as partial leaves the parts untouched, even the running one; putting running
         // work back to pending is left to cancel and to the next prepare.
         s.status = BriefingJobStatus::partial;
         s.stopReason = u"中断"_s;
         s.retryDelay.reset();
       })},
      {"a cancelled job stays cancelled",
       BriefingEngine::applyStop(BriefingStopReason::partial(u"中断"_s), cancelledBase),
       [&] {
         // The status holds, but the reason is still replaced and the wait cleared.
         BriefingJobState s = cancelledBase;
         s.stopReason = u"中断"_s;
         s.retryDelay.reset();
         return s;
       }()},
      {"stop as failed", BriefingEngine::applyStop(BriefingStopReason::failed(u"失败"_s), completed),
       [&] {
         // Unlike cancel and start, which return a completed job unchanged, a failed stop does
         // override the completed status.
         BriefingJobState s = completed;
         s.status = BriefingJobStatus::failed;
         s.stopReason = u"失败"_s;
         s.retryDelay.reset();
         return s;
       }()},
      {"cancel", BriefingEngine::cancel(base), changed([](BriefingJobState& s) {
         // Running work goes back to pending and the due repair is withdrawn. The failed part
         // keeps its status and error, and the error texts of the part and of the consolidation
         // that were running stay too.
         s.parts[0].status = BriefingPartStatus::pending;
         s.parts[2].awaitingRepair = false;
         s.consolidationStatus = ConsolidationStatus::pending;
         s.status = BriefingJobStatus::cancelled;
         s.stopReason = u"已取消"_s;
         s.retryDelay.reset();
       })},
      {"stop as cancelled", BriefingEngine::applyStop(BriefingStopReason::cancelled(), base),
       BriefingEngine::cancel(base)},
      {"cancel leaves a completed job", BriefingEngine::cancel(completed), completed},
      {"start", BriefingEngine::start(failedConsolidation),
       [&] {
         // A start gives failed work a new chance: the failed part and the failed consolidation
         // become pending with their automatic retries back at 0 and their errors cleared. The
         // partial part becomes pending as well and keeps its repair flag. The running part is
         // left alone, since prepare has already reset such parts when a stored job is resumed.
         BriefingJobState s = failedConsolidation;
         s.parts[1].status = BriefingPartStatus::pending;
         s.parts[1].autoRetries = 0;
         s.parts[1].error.clear();
         s.parts[2].status = BriefingPartStatus::pending;
         s.consolidationStatus = ConsolidationStatus::pending;
         s.consolidationAutoRetries = 0;
         s.consolidationError.clear();
         s.status = BriefingJobStatus::running;
         s.retryDelay.reset();
         return s;
       }()},
      {"start leaves a completed job", BriefingEngine::start(completed), completed},
      {"commit", BriefingEngine::markCommitted(cancelledBase), [&] {
         // Once the note is stored the job counts as completed, even if it was cancelled in the
         // meantime.
         BriefingJobState s = cancelledBase;
         s.status = BriefingJobStatus::completed;
         s.retryDelay.reset();
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

TEST(BriefingEngine, PartRequestCarriesTheWindowAndItsContract) {
  BriefingPreparation job = threePartPreparation(NoteForm::detailed);
  BriefingContext& context = job.context;
  // Moves the window past the first hour to show both time formats: 3,600,000 ms reads 1:00:00 and
  // 3,723,000 ms, one hour, two minutes and three seconds more than nothing, reads 1:02:03. The
  // one-part job below stays under an hour and reads 00:00–00:59.
  context.plans[1].startMs = 3'600'000;
  context.plans[1].endMs = 3'723'000;
  job.state.topicMap.clear();

  const BriefingPartPlan& plan = context.plans[1];
  // Assessing an empty text gives the target length before any reply exists. That target goes into
  // the contract and also into the token limit, so the two cannot drift apart.
  const FidelityAssessment empty = FidelityAssessment::assess(plan.chars, {}, context.policy);
  const QString contract = BriefingPrompts::fidelityContract(
      empty, NoteForm::detailed, DetailLevel::concise, plan.segments.size(), Language::zhHans);
  EXPECT_EQ(BriefingEngine::partContract(context, plan),
            (BriefingPartContract{contract, empty.targetOutputChars}));

  // Plan index 1 appears in the prompt as part 2 of 3: indexes count from 0, the numbers shown to
  // the model from 1.
  const LLMRequest expected{
      {LLMMessage::system(BriefingPrompts::partSystemPrompt(NoteForm::detailed, 3, Language::zhHans)),
       LLMMessage::user(BriefingPrompts::partPrompt(
           BriefingSource::join(plan.segments, Language::zhHans), 2, 3, u"1:00:00–1:02:03"_s,
           QString(), context.modeGuidance, contract, NoteForm::detailed, DetailLevel::concise,
           Language::zhHans))},
      BriefingBudget::partMaxTokens(plan.chars, empty.targetOutputChars, smallCeiling),
      ThinkingMode::off};
  EXPECT_EQ(BriefingEngine::partRequest(context, job.state, 1), expected);

  // A one-part job: part 1 of 1, from the start.
  const BriefingSourceSegment short_ = [] {
    BriefingSourceSegment segment;
    segment.endMs = 59'000;
    segment.text = u"预算按一百三十五万上报。"_s;
    return segment;
  }();
  const BriefingPreparation single =
      prepared({short_}, notesOptions(NoteForm::synthesis, DetailLevel::balanced));
  const auto request = BriefingEngine::partRequest(single.context, single.state, 0);
  ASSERT_TRUE(request);
  ASSERT_EQ(request->messages.size(), 2);
  EXPECT_EQ(request->messages[1].content,
            BriefingPrompts::partPrompt(BriefingSource::join({short_}, Language::zhHans), 1, 1,
                                        u"00:00–00:59"_s, single.state.topicMap,
                                        single.context.modeGuidance,
                                        BriefingEngine::partContract(single.context,
                                                                     single.context.plans[0])
                                            .text,
                                        NoteForm::synthesis, DetailLevel::balanced,
                                        Language::zhHans));
}

// One source, two bodies. The thin one leaves out figures and terms that were spoken, so the
// request lists them; the other names enough of them that the list stays empty and the length
// contract stands alone.
TEST(BriefingEngine, RepairRequestAsksForTheMissingAnchorsOnly) {
  const QList<BriefingSourceSegment> segments = BriefingSource::build(
      {{0, minuteMs, std::nullopt,
        u"GPU 服务器每台 15 万，Kubernetes 集群扩容 3 个节点，\"数据出境\"审批要六周，SLA 99.9%。"_s}},
      {});
  BriefingPreparation job = prepared(segments, notesOptions(NoteForm::detailed, DetailLevel::balanced));
  const QString thinBody = u"## 采购\n讨论了服务器。"_s;
  const QString groundedBody =
      u"## 采购\nGPU 服务器每台 15 万，Kubernetes 扩容 3 个节点，数据出境审批，SLA 99.9%。"_s;
  const BriefingPartPlan& plan = job.context.plans[0];
  const BriefingPartContract contract = BriefingEngine::partContract(job.context, plan);

  for (const QString& body : {thinBody, groundedBody}) {
    SCOPED_TRACE(body.toStdString());
    // Replaces just the text. The part is not flagged as awaiting repair, and the request is still
    // built: deciding whether a repair is due belongs to nextStep.
    job.state.parts[0].text = body;
    const GroundingAssessment grounding = GroundingAssessment::assess(plan.segments, body);
    const QString groundingContract =
        body == thinBody ? BriefingPrompts::groundingContract(grounding.missingAnchors,
                                                              Language::zhHans)
                         : QString();
    // Guards the premise of the loop: if the assessment judged the two bodies alike, the expected
    // grounding contract above would be chosen wrongly.
    EXPECT_EQ(grounding.needsRepair, body == thinBody);
    const LLMRequest expected{
        {LLMMessage::system(BriefingPrompts::expansionSystemPrompt(Language::zhHans)),
         LLMMessage::user(BriefingPrompts::expansionPrompt(
             BriefingSource::join(plan.segments, Language::zhHans), body, u"00:00–01:00"_s,
             contract.text, groundingContract, Language::zhHans))},
        BriefingEngine::partRequest(job.context, job.state, 0)->maxOutputTokens,
        ThinkingMode::off};
    // The expected token limit is that of the part's first request, as the reply has to hold a
    // whole rewritten part and not just the additions.
    EXPECT_EQ(BriefingEngine::repairRequest(job.context, job.state, 0), expected);
  }
}

TEST(BriefingEngine, ConsolidationRequestCarriesEveryPartInOrder) {
  BriefingPreparation job = threePartPreparation();
  BriefingJobState& state = job.state;
  for (BriefingPartState& part : state.parts) {
    part.status = BriefingPartStatus::complete;
    part.summary = u"摘要"_s + QString::number(part.index);
    part.text = u"正文"_s + QString::number(part.index);
  }
  // Each summary and text ends in its part's index, so material taken in list order would show up
  // as 2, 1, 0.
  std::swap(state.parts[0], state.parts[2]);  // a stored list in another order
  state.topicMap = u"主题索引"_s;

  // In meeting order, with the 45 minutes split into three windows of 15. The engine has to sort
  // by part index to match this.
  const QList<BriefingPrompts::ConsolidationMaterial> materials{
      {0, u"00:00–15:00"_s, u"摘要0"_s, u"正文0"_s},
      {1, u"15:00–30:00"_s, u"摘要1"_s, u"正文1"_s},
      {2, u"30:00–45:00"_s, u"摘要2"_s, u"正文2"_s},
  };
  // The token limit is worked out from the whole meeting, its tier, characters and duration, and
  // not from the length of the part texts, which are tiny here.
  const LLMRequest expected{
      {LLMMessage::system(BriefingPrompts::consolidationSystemPrompt(Language::zhHans)),
       LLMMessage::user(BriefingPrompts::consolidationPrompt(
           u"主题索引"_s, materials, job.context.modeGuidance, DetailLevel::concise, u"45:00"_s,
           job.context.transcriptChars, Language::zhHans))},
      BriefingBudget::consolidationMaxTokens(LengthTier::medium, job.context.transcriptChars,
                                             45 * minuteMs, smallCeiling),
      ThinkingMode::off};
  EXPECT_EQ(BriefingEngine::consolidationRequest(job.context, state), expected);
}

} // namespace
} // namespace tov
