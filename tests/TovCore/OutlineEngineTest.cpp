/*
 * Drives OutlineEngine one step at a time. A plan settles the batch, the language and the prompt;
 * apply then reads a model reply against that plan, while acknowledge closes a plan that carries
 * no request. Each takes the same state the plan was made from, and the state that results is the
 * starting point of the next plan. The tests feed this cycle with a recorded meeting from fixture
 * files and with small states built inline, and check when a reply is committed, rejected or
 * failed.
 */
#include "TovCore/Outline/OutlineEngine.h"

#include "TovCore/Meeting/CoreMessage.h"
#include "TovCore/Outline/OutlineText.h"

#include "OutlineTestSupport.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tov;

namespace {

// ADD_FAILURE is used because a fatal assertion cannot return from a function with a result. The
// test is marked as failed but runs on, and the caller gets empty bytes.
QByteArray fixtureBytes(const QString& name) {
  QFile file(test::fixturePath(QStringLiteral("outline/") + name));
  if (!file.open(QIODevice::ReadOnly))
    ADD_FAILURE() << "missing fixture " << name.toStdString();
  return file.readAll();
}

QString outlineFixtureText(const QString& name) {
  return QString::fromUtf8(fixtureBytes(name));
}

// The values fill OutlineSegment by position, so their order has to follow its declaration. A
// missing speaker stays empty, and a missing isInterruption counts as false.
OutlineSegment segmentFromJson(const json::Json& j) {
  return OutlineSegment{json::requiredField<QString>(j, "id"),
                        json::requiredField<std::int64_t>(j, "startMs"),
                        json::requiredField<std::int64_t>(j, "endMs"),
                        json::optionalField<QString>(j, "speaker"),
                        json::requiredField<QString>(j, "text"),
                        json::optionalField<bool>(j, "isInterruption").value_or(false)};
}

// The expected state as the fixture writes it (the state itself has no JSON form).
OutlineState stateFromJson(const json::Json& j) {
  OutlineState state;
  for (OutlineNode& node : json::requiredField<std::vector<OutlineNode>>(j, "nodes"))
    state.nodes.append(std::move(node));
  state.memory = json::requiredField<QString>(j, "memory");
  // The ids are inserted one by one into a set, so their order in the fixture does not matter.
  for (const QString& id : json::requiredField<std::vector<QString>>(j, "processedSegmentIDs"))
    state.processedSegmentIDs.insert(id);
  // A fixture may leave the language out, which stands for a state where none has been settled
  // yet.
  state.resolvedLanguage = json::optionalField<ResolvedOutputLanguage>(j, "resolvedLanguage");
  return state;
}

// Any name other than drain gives live, so a misspelt mode in the fixture is not reported here.
OutlineRunMode modeNamed(const QString& name) {
  return name == u"drain" ? OutlineRunMode::drain : OutlineRunMode::live;
}

} // namespace

// A recorded meeting, step by step: the prompt each plan sends and the state each recorded
// reply (reasoning, fenced XML, upper-case tags, chained bullets, bare Markdown, prose)
// leads to.
TEST(OutlineEngine, WalksTheFixtureMeeting) {
  const json::Json meeting = json::parse(fixtureBytes(QStringLiteral("meeting.json")).toStdString());
  QList<OutlineSegment> segments;
  for (const json::Json& segment : meeting.at("segments"))
    segments.append(segmentFromJson(segment));

  // This state is carried through the loop: what one step commits is what the next one plans from,
  // so the steps of the fixture depend on their order.
  OutlineState state = OutlineState::empty();
  for (const json::Json& step : meeting.at("steps")) {
    SCOPED_TRACE(step.at("name").get<std::string>());
    // Only the first visibleSegments entries are handed over, as if the meeting had got no further
    // at this step.
    const QList<OutlineSegment> visible = segments.mid(0, step.at("visibleSegments").get<int>());
    const OutlineRunMode mode = modeNamed(step.at("mode").get<QString>());

    const auto plan = OutlineEngine::plan(visible, state, mode, std::nullopt, OutputLanguage::automatic);
    ASSERT_TRUE(plan);
    // A request must exist before the checks below look into it; a plan can also come without one.
    ASSERT_TRUE(plan->request);
    EXPECT_EQ(plan->resolvedLanguage, ResolvedOutputLanguage::zhHans);
    // The whole prompt is compared, so any change of wording needs new fixture files. On an empty
    // list value(0) gives a default message, which shows up as a mismatch and not as an access out
    // of range.
    EXPECT_EQ(plan->request->messages.value(0).content, outlineFixtureText(step.at("prompt").get<QString>()));
    EXPECT_EQ(plan->request->maxOutputTokens, mode == OutlineRunMode::live ? 1600 : 2400);

    // The strike count comes from the fixture, since apply is told the number of earlier
    // rejections and the loop does not count them.
    const OutlineStepOutcome outcome = OutlineEngine::apply(
        outlineFixtureText(step.at("reply").get<QString>()), *plan, state, mode, step.at("strikes").get<int>());
    const QString expectedOutcome = step.at("outcome").get<QString>();
    // After a failed reply the state is left as it was, so the next step plans again from the last
    // committed one.
    if (expectedOutcome == u"failed") {
      EXPECT_EQ(outcome, OutlineStepOutcome::failed(QStringLiteral("模型返回的大纲格式无法识别")));
      continue;
    }
    ASSERT_EQ(outcome.kind(), OutlineStepOutcome::Kind::committed);
    const OutlineState expected =
        stateFromJson(json::parse(fixtureBytes(step.at("state").get<QString>()).toStdString()));
    EXPECT_EQ(outcome.state(), expected);
    state = outcome.state();
  }
  EXPECT_EQ(OutlineSelector::coverage(segments, state.processedSegmentIDs), (OutlineCoverage{10, 10, 0, 0}));
  // Even a drain run finds nothing more to plan, which shows that the walk left no segment
  // pending.
  EXPECT_FALSE(OutlineEngine::plan(segments, state, OutlineRunMode::drain, std::nullopt, OutputLanguage::automatic));
}

TEST(OutlineEngine, UnparseableTextIsTheStoredCoreMessage) {
  // The text is spelled out here so that a change of wording is noticed. The next check ties it to
  // CoreMessage, which must be able to turn the same text back into its own case.
  EXPECT_EQ(OutlineEngine::unparseableMessage(), QStringLiteral("模型返回的大纲格式无法识别"));
  EXPECT_EQ(CoreMessage::parseMessage(OutlineEngine::unparseableMessage()), CoreMessage::outlineUnparseable());
}

// There are two ways to have no work: no segments at all, or only segments whose ids are already
// processed. Both give no plan, which differs from a plan without a request.
TEST(OutlineEngine, PlansNothingWithoutWork) {
  EXPECT_FALSE(OutlineEngine::plan({}, OutlineState::empty(), OutlineRunMode::live, std::nullopt,
                                   OutputLanguage::automatic));
  OutlineState done = OutlineState::empty();
  done.processedSegmentIDs = {QStringLiteral("a")};
  EXPECT_FALSE(OutlineEngine::plan({test::segmentAt(QStringLiteral("a"), 0, QStringLiteral("说过了"))}, done,
                                   OutlineRunMode::live, std::nullopt, OutputLanguage::automatic));
}

// Only empty segments pending: nothing is sent, and acknowledging marks them processed and
// fills in the language, nothing else.
TEST(OutlineEngine, AcknowledgesEmptySegmentsWithoutARequest) {
  OutlineState state = OutlineState::empty();
  state.nodes = {*OutlineText::makeNode(QStringLiteral("预算"), 0, {}, 0)};
  state.memory = QStringLiteral("记忆");
  state.processedSegmentIDs = {QStringLiteral("a")};
  // Segment b holds a single space and c nothing. Both count as empty, so there is something
  // pending although the batch ends up with no items.
  const QList<OutlineSegment> segments{test::segmentAt(QStringLiteral("a"), 0, QStringLiteral("预算")),
                                       test::segmentAt(QStringLiteral("b"), 10, QStringLiteral(" ")),
                                       test::segmentAt(QStringLiteral("c"), 20, QString())};
  const auto plan = OutlineEngine::plan(segments, state, OutlineRunMode::live, std::nullopt, OutputLanguage::automatic);
  ASSERT_TRUE(plan);
  // The plan itself has to exist, because acknowledge needs it to mark b and c as processed;
  // otherwise they would stay pending.
  EXPECT_FALSE(plan->request);
  EXPECT_TRUE(plan->batch.items.isEmpty());

  // The expectation is a copy of the state with two fields changed, so the comparison also proves
  // that the nodes and the memory stay untouched.
  OutlineState expected = state;
  expected.processedSegmentIDs = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
  expected.resolvedLanguage = ResolvedOutputLanguage::zhHans;
  EXPECT_EQ(OutlineEngine::acknowledge(*plan, state), expected);
}

// A fixed setting wins over the stored language; automatic keeps the stored one once set.
TEST(OutlineEngine, LocksTheMeetingToOneLanguage) {
  const QList<OutlineSegment> chinese{test::segmentAt(QStringLiteral("a"), 0, QStringLiteral("我们来讨论一下预算的问题。"))};
  // The topic is in English on purpose: the commit below must store the plan's language, not one
  // read from the reply.
  const QString reply = QStringLiteral("<colloquay-outline>\n- Budget\n</colloquay-outline>");

  const auto detected = OutlineEngine::plan(chinese, OutlineState::empty(), OutlineRunMode::live, std::nullopt,
                                            OutputLanguage::automatic);
  ASSERT_TRUE(detected);
  EXPECT_EQ(detected->resolvedLanguage, ResolvedOutputLanguage::zhHans);
  const OutlineStepOutcome first = OutlineEngine::apply(reply, *detected, OutlineState::empty(), OutlineRunMode::live, 0);
  ASSERT_EQ(first.kind(), OutlineStepOutcome::Kind::committed);
  EXPECT_EQ(first.state().resolvedLanguage, ResolvedOutputLanguage::zhHans);

  // Later English talk does not move an automatic outline.
  QList<OutlineSegment> later = chinese;
  // Segment a was processed by the first commit, so the text still pending is English only, and
  // yet the stored zhHans has to win.
  for (int i = 1; i <= 3; ++i)
    later.append(test::segmentAt(QStringLiteral("e%1").arg(i), i * 1000,
                                 QStringLiteral("From here on the whole team speaks English about the rollout plan.")));
  const auto kept = OutlineEngine::plan(later, first.state(), OutlineRunMode::live, std::nullopt, OutputLanguage::automatic);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->resolvedLanguage, ResolvedOutputLanguage::zhHans);
  // The resolved language also picks the prompt template, which its opening words give away.
  EXPECT_TRUE(kept->request->messages.value(0).content.startsWith(QStringLiteral("下面是一段会议录音")));

  // A fixed setting overrides it; a commit stores it, an acknowledgement does not.
  const auto fixed = OutlineEngine::plan(later, first.state(), OutlineRunMode::live, std::nullopt, OutputLanguage::english);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->resolvedLanguage, ResolvedOutputLanguage::english);
  EXPECT_TRUE(fixed->request->messages.value(0).content.startsWith(QStringLiteral("Below is the live meeting")));
  // The reply repeats the Budget topic that is already stored. Drain mode commits such a repeat,
  // so there is a state to read the language from.
  EXPECT_EQ(OutlineEngine::apply(reply, *fixed, first.state(), OutlineRunMode::drain, 0).state().resolvedLanguage,
            ResolvedOutputLanguage::english);
  EXPECT_EQ(OutlineEngine::acknowledge(*fixed, first.state()).resolvedLanguage, ResolvedOutputLanguage::zhHans);
}

// A live reply that repeats the outline is turned back once, only when enough new text was
// sent to an outline that already had topics.
TEST(OutlineEngine, RejectsAnUnchangedOutlineOnceForEnoughNewText) {
  // The outline equals the one in withTopic, but the memory is new, so a commit can be recognised
  // by its memory even when no topic changes.
  const QString repeat = QStringLiteral(
      "<colloquay-memory>新记忆</colloquay-memory>\n<colloquay-outline>\n- 预算\n  - 上限\n</colloquay-outline>");
  OutlineState withTopic = OutlineState::empty();
  withTopic.nodes = {*OutlineText::makeNode(QStringLiteral("预算"), 0, {QStringLiteral("上限")}, 0)};
  withTopic.memory = QStringLiteral("旧记忆");
  withTopic.processedSegmentIDs = {QStringLiteral("old")};
  withTopic.resolvedLanguage = ResolvedOutputLanguage::zhHans;
  // This segment is already processed, so its text does not count towards the new text.
  const OutlineSegment old = test::segmentAt(QStringLiteral("old"), 0, QStringLiteral("预算上限"));

  struct Case {
    const char* name;
    // One entry per new segment, giving its length in characters.
    QList<int> newLengths;
    OutlineRunMode mode;
    bool hasTopic;
    int strikes;
    bool rejected;
  };
  // Each row after the first changes one condition and is then committed. 250 + 250 = 500
  // characters in two segments is enough for a rejection, 250 + 249 = 499 is not, and neither is a
  // single segment, even with 3000. One earlier strike lets the same reply through, so a model
  // that keeps repeating itself cannot block the outline for good.
  const Case cases[] = {
      {"two segments of 250", {250, 250}, OutlineRunMode::live, true, 0, true},
      {"after one strike", {250, 250}, OutlineRunMode::live, true, 1, false},
      {"one segment of 3000", {3000}, OutlineRunMode::live, true, 0, false},
      {"499 characters in all", {250, 249}, OutlineRunMode::live, true, 0, false},
      {"drain", {250, 250}, OutlineRunMode::drain, true, 0, false},
      {"first step of the outline", {250, 250}, OutlineRunMode::live, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<OutlineSegment> segments{old};
    for (int i = 0; i < c.newLengths.size(); ++i)
      segments.append(test::segmentAt(QStringLiteral("n%1").arg(i), (i + 1) * 10'000, test::characters(c.newLengths[i])));
    OutlineState state = withTopic;
    // Only the topics go; memory, processed ids and language stay, so the missing topic is the one
    // difference from the first row.
    if (!c.hasTopic)
      state.nodes.clear();
    const auto plan = OutlineEngine::plan(segments, state, c.mode, std::nullopt, OutputLanguage::automatic);
    ASSERT_TRUE(plan);
    const OutlineStepOutcome outcome = OutlineEngine::apply(repeat, *plan, state, c.mode, c.strikes);
    if (c.rejected) {
      EXPECT_EQ(outcome, OutlineStepOutcome::rejectedNoChange());
      continue;
    }
    ASSERT_EQ(outcome.kind(), OutlineStepOutcome::Kind::committed);
    EXPECT_EQ(outcome.state().memory, QStringLiteral("新记忆"));
    // The old id stays and each new segment adds one, so two new segments make 3. A repeated
    // outline still uses up its segments.
    EXPECT_EQ(outcome.state().processedSegmentIDs.size(), 1 + c.newLengths.size());
    // Without an earlier topic the node is created in this step, so it is not held to the id and
    // anchor of withTopic.
    if (c.hasTopic) {
      EXPECT_EQ(outcome.state().nodes, withTopic.nodes);
    }
  }
}

TEST(OutlineEngine, UnreadableReplyChangesNothing) {
  const QList<OutlineSegment> segments{test::segmentAt(QStringLiteral("a"), 0, QStringLiteral("预算讨论"))};
  const auto plan = OutlineEngine::plan(segments, OutlineState::empty(), OutlineRunMode::live, std::nullopt,
                                        OutputLanguage::zhHans);
  ASSERT_TRUE(plan);
  // Three replies without a usable outline: an empty one, one whose only bullet sits inside the
  // reasoning, and one with a memory but no outline. A memory alone is not enough for a commit.
  for (const QString& reply : {QString(), QStringLiteral("<think>- 想法</think>"),
                               QStringLiteral("<colloquay-memory>记忆</colloquay-memory>")}) {
    SCOPED_TRACE(reply.toStdString());
    EXPECT_EQ(OutlineEngine::apply(reply, *plan, OutlineState::empty(), OutlineRunMode::live, 0),
              OutlineStepOutcome::failed(OutlineEngine::unparseableMessage()));
  }
}
