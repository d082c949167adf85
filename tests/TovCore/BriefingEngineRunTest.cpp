// Notes jobs driven end to end as the runner drives them: every step of the engine, every
// model call sent through the call driver to a scripted provider, the state saved after
// every change, and runs resumed from each saved state.

#include "TovCore/Notes/BriefingEngine.h"

#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/LLM/LLMCallDriver.h"
#include "tests/TovCore/BriefingEngineTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <variant>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace tov::test;
using Language = ResolvedOutputLanguage;

using Answer = std::variant<QString, ProviderError>;

// Answers by what a request is: its system prompt and a text its user message must hold.
// Each rule gives its answers in turn and repeats the last one; a fresh provider starts
// every rule over, as a restarted application would meet the same service again.
class ScriptedNotesProvider : public LLMProvider {
public:
  struct Rule {
    QString systemPrompt;
    QString needle;  // e.g. the header of the window's first segment
    std::deque<Answer> answers;
  };

  explicit ScriptedNotesProvider(QList<Rule> rules) : m_rules(std::move(rules)) {}

  LLMCapabilities capabilities() const override { return {smallCeiling}; }

  QCoro::Task<LLMResponse> complete(LLMRequest request, LLMProgress, CancelToken) override {
    co_await QCoro::sleepFor(0ms);  // answer later, as a service does
    m_requests << request;
    for (Rule& rule : m_rules) {
      if (request.messages.first().content != rule.systemPrompt ||
          !request.messages.last().content.contains(rule.needle))
        continue;
      const Answer answer = rule.answers.front();
      if (rule.answers.size() > 1)
        rule.answers.pop_front();
      if (const auto* error = std::get_if<ProviderError>(&answer))
        throw *error;
      co_return LLMResponse{std::get<QString>(answer), FinishReason::stop(), {100, 50, 0, 150}};
    }
    throw ProviderError::permanent(u"no scripted answer"_s);
  }

  [[nodiscard]] const QList<LLMRequest>& requests() const { return m_requests; }

private:
  QList<Rule> m_rules;
  QList<LLMRequest> m_requests;
};

// What one run did.
struct JobRun {
  QList<BriefingJobState> saved;  // after every change, in order
  QList<QString> committed;       // notes stored as the meeting's new version
  QList<double> waits;
  QList<BriefingCallPurpose> calls;
  BriefingJobState last;
};

BriefingCallOutcome sendThroughDriver(const std::shared_ptr<LLMProvider>& provider,
                                      LLMRequest request) {
  try {
    return runToEnd(LLMCallDriver::run(provider, std::move(request), 2, {}, CancelToken()));
  } catch (const ProviderError& error) {
    return error;
  }
}

// The runner's loop: prepare, start a stored job, then act on each step until it ends.
JobRun runJob(const QList<BriefingSourceSegment>& segments, const BriefingOptions& options,
           const std::optional<BriefingJobState>& stored,
           const std::shared_ptr<LLMProvider>& provider) {
  JobRun run;
  // A resumed run that started afresh would show the other identifier.
  const auto prepared = BriefingEngine::prepare(segments, options, 0, smallCeiling, stored,
                                                stored ? u"JOB-RESTARTED"_s : u"JOB-1"_s);
  if (!prepared) {
    ADD_FAILURE() << "nothing to write";
    return run;
  }
  const BriefingContext& context = prepared->context;
  BriefingJobState state = prepared->state;
  const auto save = [&] { run.saved << state; };
  if (stored)
    state = BriefingEngine::start(state);
  save();

  for (int steps = 0; steps < 100; ++steps) {
    const BriefingStep step = BriefingEngine::nextStep(context, state);
    switch (step.kind()) {
    case BriefingStep::Kind::callLLM: {
      const BriefingCallPurpose purpose = *step.purpose();
      run.calls << purpose;
      state = BriefingEngine::begin(purpose, state);
      save();
      const BriefingCallOutcome outcome = sendThroughDriver(provider, step.request());
      state = BriefingEngine::apply(outcome, purpose, context, state);
      save();
      break;
    }
    case BriefingStep::Kind::wait:
      run.waits << step.seconds();
      state = BriefingEngine::clearWait(state);
      save();
      break;
    case BriefingStep::Kind::commit:
      run.committed << step.markdown();
      state = BriefingEngine::markCommitted(state);
      save();
      run.last = state;
      return run;
    case BriefingStep::Kind::stop:
      state = BriefingEngine::applyStop(*step.stopReason(), state);
      save();
      run.last = state;
      return run;
    case BriefingStep::Kind::done:
      run.last = state;
      return run;
    }
  }
  ADD_FAILURE() << "the job did not end";
  return run;
}

QString reply(const char* name) {
  return fixtureText(u"briefing-engine/"_s + QString::fromUtf8(name));
}

QString segmentHeader(int number) {
  return u"===SEG "_s + QString::number(number) + u" ("_s;
}

// The three part replies (the third after a passing failure) and the consolidation. One
// failure per provider: a resumed job keeps the retries a pending part has used, so a
// service that failed again on every restart could use up the part's three retries.
std::shared_ptr<ScriptedNotesProvider> synthesisProvider() {
  const QString partSystem = BriefingPrompts::partSystemPrompt(NoteForm::synthesis, 3, Language::zhHans);
  const ProviderError busy = ProviderError::transient(u"服务繁忙"_s);
  return std::make_shared<ScriptedNotesProvider>(QList<ScriptedNotesProvider::Rule>{
      {partSystem, segmentHeader(1), {reply("part-1-reply.txt")}},
      {partSystem, segmentHeader(4), {reply("part-2-reply.txt")}},
      {partSystem, segmentHeader(7), {busy, reply("part-3-reply.txt")}},
      {BriefingPrompts::consolidationSystemPrompt(Language::zhHans), {},
       {reply("consolidation-reply.txt")}},
  });
}

const BriefingOptions synthesisOptions = notesOptions(NoteForm::synthesis, DetailLevel::concise);

QString expectedSynthesisNote() {
  QString note = fixtureText(u"briefing-engine/synthesis-note.expected.md"_s);
  note.chop(1);  // the file's final line feed
  return note;
}

TEST(BriefingEngineRun, SynthesisJobReachesTheCommittedNote) {
  const auto provider = synthesisProvider();
  const JobRun run = runJob(threeTopicMeeting(), synthesisOptions, std::nullopt, provider);

  ASSERT_EQ(run.committed.size(), 1);
  EXPECT_EQ(run.committed.first(), expectedSynthesisNote());
  using Purpose = BriefingCallPurpose;
  EXPECT_EQ(run.calls, (QList<Purpose>{Purpose::part(0), Purpose::part(1), Purpose::part(2),
                                       Purpose::part(2), Purpose::consolidation()}));
  EXPECT_EQ(run.waits, (QList<double>{5}));
  EXPECT_EQ(provider->requests().size(), 5);

  const BriefingJobState& state = run.last;
  EXPECT_EQ(state.status, BriefingJobStatus::completed);
  EXPECT_EQ(state.consolidationStatus, ConsolidationStatus::complete);
  EXPECT_EQ(state.consolidationAttempts, 1);
  EXPECT_EQ(state.usage, (LLMUsage{400, 200, 0, 600}));  // the four calls that answered
  ASSERT_EQ(state.parts.size(), 3);
  EXPECT_EQ(state.parts[0].text,
            u"### 预算差额\n- 财务给的上限比研发申请的少，差额主要来自两台服务器。\n"
            "- [ ] 张伟 下周五前提交云上算力对比表"_s);
  EXPECT_EQ(state.parts[1].text,
            u"### 采购节奏\n```mermaid\nflowchart LR\n  本季度 --> 第一台\n  下个季度 --> 第二台\n```\n"
            "- [ ] 李娜 跟供应商谈折扣\n\n- [ ] 王强 排期测试环境迁移"_s);
  EXPECT_EQ(state.parts[2].text, u"### 审批\n- 数据出境要走法务审批，至少需要六周。\n- 测试环境迁移要排期。"_s);
  EXPECT_EQ(state.parts[1].summary, u"采购分两步，本季度先买一台。"_s);
  EXPECT_EQ(state.parts[2].attempts, 2);
  EXPECT_EQ(state.parts[2].autoRetries, 0);
  for (const BriefingPartState& part : state.parts)
    EXPECT_EQ(part.status, BriefingPartStatus::complete);
}

TEST(BriefingEngineRun, ResumingFromEverySavedStateGivesTheSameNote) {
  const QList<BriefingSourceSegment> meeting = threeTopicMeeting();
  const JobRun first = runJob(meeting, synthesisOptions, std::nullopt, synthesisProvider());
  ASSERT_EQ(first.committed, QList<QString>{expectedSynthesisNote()});
  ASSERT_GT(first.saved.size(), 10);

  for (qsizetype k = 0; k < first.saved.size(); ++k) {
    SCOPED_TRACE(k);
    const BriefingJobState stored = storedForm(first.saved[k]);
    const JobRun resumed = runJob(meeting, synthesisOptions, stored, synthesisProvider());
    EXPECT_EQ(resumed.last.id, u"JOB-1"_s);
    EXPECT_EQ(resumed.last.status, BriefingJobStatus::completed);
    if (stored.status == BriefingJobStatus::completed) {
      EXPECT_TRUE(resumed.committed.isEmpty());
      EXPECT_EQ(BriefingEngine::finalContent(stored), expectedSynthesisNote());
    } else {
      EXPECT_EQ(resumed.committed, QList<QString>{expectedSynthesisNote()});
    }
  }
}

// A detailed job: part 2 comes back too short, is repaired once, and the parts are
// assembled in order. Resuming from any saved state, a repair still due is still made.
TEST(BriefingEngineRun, DetailedJobRepairsAShortPartFromAnySavedState) {
  const QString first = u"### 预算差额\n"_s + repeatedSentence(u"财务上限低于研发申请。"_s, 800);
  const QString shortSecond = u"### 采购节奏\n"_s + repeatedSentence(u"分两步采购。"_s, 300);
  const QString second = u"### 采购节奏\n"_s + repeatedSentence(u"本季度先买一台，下季度再买一台。"_s, 900);
  const QString third = u"### 审批\n"_s + repeatedSentence(u"数据出境审批至少六周。"_s, 800);
  const Language zh = Language::zhHans;
  const auto provider = [&] {
    const QString partSystem = BriefingPrompts::partSystemPrompt(NoteForm::detailed, 3, zh);
    return std::make_shared<ScriptedNotesProvider>(QList<ScriptedNotesProvider::Rule>{
        {partSystem, segmentHeader(1), {markedReply(u"预算"_s, first)}},
        {partSystem, segmentHeader(4), {markedReply(u"采购"_s, shortSecond)}},
        {BriefingPrompts::expansionSystemPrompt(zh), segmentHeader(4),
         {markedReply(u"采购节奏"_s, second)}},
        {partSystem, segmentHeader(7), {markedReply(u"审批"_s, third)}},
    });
  };
  const QList<BriefingSourceSegment> meeting = threeTopicMeeting();
  const BriefingOptions options = notesOptions(NoteForm::detailed, DetailLevel::concise);
  const QString note = first + u"\n\n"_s + second + u"\n\n"_s + third;

  const JobRun run = runJob(meeting, options, std::nullopt, provider());
  using Purpose = BriefingCallPurpose;
  EXPECT_EQ(run.calls, (QList<Purpose>{Purpose::part(0), Purpose::part(1), Purpose::repair(1),
                                       Purpose::part(2)}));
  ASSERT_EQ(run.committed, QList<QString>{note});
  EXPECT_EQ(run.last.parts[1].repairAttempts, 1);
  EXPECT_EQ(run.last.parts[1].summary, u"采购节奏"_s);
  EXPECT_EQ(run.last.parts[1].quality, PartQuality::ok);

  for (qsizetype k = 0; k < run.saved.size(); ++k) {
    SCOPED_TRACE(k);
    const BriefingJobState stored = storedForm(run.saved[k]);
    const JobRun resumed = runJob(meeting, options, stored, provider());
    EXPECT_EQ(resumed.last.id, u"JOB-1"_s);
    EXPECT_EQ(resumed.last.parts[1].repairAttempts, 1);
    const bool committedBefore = stored.status == BriefingJobStatus::completed;
    EXPECT_EQ(resumed.committed, committedBefore ? QList<QString>{} : QList<QString>{note});
    EXPECT_EQ(BriefingEngine::finalContent(resumed.last), note);
  }
}

} // namespace
} // namespace tov
