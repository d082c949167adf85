// Every prompt of a matrix of notes jobs against reviewed golden files in
// tests/fixtures/briefing-prompts. The builders get the arguments the notes engine hands
// them: counts of the source rendered in zhHans, the duration as a clock text, a grounding
// contract only for a part that needs repair, and the consolidation's topic index rebuilt
// from the parts. Set COLLOQUAY_UPDATE_GOLDEN=1 to rewrite the files after a deliberate
// change of the texts, then review the diff.

#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Notes/BriefingBudget.h"
#include "TovCore/Notes/BriefingPlanner.h"
#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Notes/FidelityPolicy.h"
#include "TovCore/Notes/GroundingAssessment.h"
#include "TovCore/Support/Text.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;
using Language = ResolvedOutputLanguage;

// In milliseconds, so the entry tables can be written in minutes.
constexpr std::int64_t minute = 60'000;

// Plain pointers to UTF-16 literals keep the tables free of QString objects; the text is converted
// when the transcript is built.
struct Entry {
  std::int64_t startMinute;
  std::int64_t endMinute;
  const char16_t* speaker;
  const char16_t* text;
};

// Ten speech entries over 95 minutes; the first three (11 minutes) make the short meeting.
const Entry chineseEntries[] = {
    {0, 1, u"我", u"今天主要对齐第三季度的预算评审，财务给的上限是 120 万。"},
    {1, 4, u"对方", u"研发这边提了 150 万，差 30 万，主要是两台 GPU 服务器，每台 15 万。"},
    {4, 11, u"我", u"可以先租云上算力，按月付，三个月大概 9 万。张伟下周五前给一份对比表。"},
    {12, 25, u"对方", u"云上方案的问题是数据出境要审批，法务说至少要六周。"},
    {25, 40, u"我", u"那就分两步：本季度先买一台，另一台放到第四季度。"},
    {42, 60, u"对方", u"李娜负责跟供应商谈折扣，目标是降到 13 万一台。"},
    {60, 80, u"我", u"测试环境的迁移也要排期，王强说 10 月 15 日之前可以完成。"},
    {80, 95, u"对方", u"最后确认：预算按 135 万报上去，下周三评审会再过一遍。"},
};

// Same times and speakers as the Chinese table, so jobs in both languages get parts with the same
// bounds. The speaker labels stay in Chinese because the source format translates them itself.
const Entry englishEntries[] = {
    {0, 1, u"我", u"Today we settle the Q3 budget review; finance capped it at 1.2 million."},
    {1, 4, u"对方", u"Engineering asked for 1.5 million, 300k more, mostly two GPU servers at 150k each."},
    {4, 11, u"我", u"We could rent cloud capacity monthly, about 90k for three months. Zhang Wei sends a comparison by next Friday."},
    {12, 25, u"对方", u"The cloud option needs a data export approval; legal says at least six weeks."},
    {25, 40, u"我", u"Then two steps: buy one server this quarter and the other in Q4."},
    {42, 60, u"对方", u"Li Na negotiates the vendor discount, aiming at 130k per server."},
    {60, 80, u"我", u"The test environment migration needs a slot too; Wang Qiang says it is done before October 15."},
    {80, 95, u"对方", u"Final: we submit 1.35 million and review it again at next Wednesday's meeting."},
};

QList<BriefingSourceSegment> meetingSegments(Language language, bool shortMeeting) {
  QList<BriefingSource::TranscriptEntry> transcript;
  // Works only while both tables have the same number of entries. With different lengths the
  // conditional would turn them into plain pointers, and the range loop below would not compile.
  const auto& entries = language == Language::english ? englishEntries : chineseEntries;
  for (const Entry& entry : entries) {
    // Relies on the entries being sorted by start. The third ends at minute 11 and the fourth
    // starts at 12, so the loop ends after three.
    if (shortMeeting && entry.startMinute >= 11)
      break;
    // The start of the fourth entry, minute 12, becomes 720,000 ms.
    transcript.append({entry.startMinute * minute, entry.endMinute * minute,
                       QString::fromUtf16(entry.speaker), QString::fromUtf16(entry.text)});
  }
  if (shortMeeting)
    return BriefingSource::build(transcript, {});
  // A span that failed to transcribe and a phone-call gap make the markers show up.
  return BriefingSource::build(transcript, {{40 * minute, 42 * minute}},
                               {{25 * minute, 12.5, u"来电"_s}});
}

// Builds the plan for segments from first up to but not including end. The range must not be
// empty, since the first and last segments supply the times.
BriefingPartPlan planOf(const QList<BriefingSourceSegment>& segments, qsizetype first,
                        qsizetype end, std::int64_t index) {
  BriefingPartPlan plan;
  plan.index = index;
  plan.segments = segments.mid(first, end - first);
  plan.segmentStart = first;
  // The plan stores its last segment inclusively, so a call with 3 and 6 gives 3 to 5.
  plan.segmentEnd = end - 1;
  plan.startMs = plan.segments.first().startMs;
  plan.endMs = plan.segments.last().endMs;
  // Counts spoken text only. Headers and gap markers are added when the source is rendered and do
  // not enter this number.
  for (const BriefingSourceSegment& segment : plan.segments)
    plan.chars += text::graphemeCount(segment.text);
  plan.sourceHash = BriefingSource::sourceHash(plan.segments);
  return plan;
}

// The oversized kind is an append in mode; it differs from the plain append only by the length of
// its text.
enum class Customization { none, append, replace, oversized };

struct GoldenJob {
  const char* name;
  std::int64_t partCount;
  NoteForm form;
  DetailLevel detail;
  Language language;
  OutputLanguage outputLanguage;
  Customization customization;
  std::optional<std::int64_t> ceiling;
};

std::optional<PromptCustomization> customizationOf(Customization kind, Language language) {
  const bool english = language == Language::english;
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added. The return after the switch covers the path the compiler still sees.
  switch (kind) {
  case Customization::none:
    return std::nullopt;
  case Customization::append:
    return PromptCustomization{u"影响评估"_s, PromptMode::append,
                               english ? u"End each topic with a one-line impact note."_s
                                       : u"每个议题末尾加一句「影响评估」。"_s};
  case Customization::replace:
    // Brings its own heading and its own task format, which makes it visible in the guidance which
    // built-in structure the replacement displaces.
    return PromptCustomization{
        u"结论优先"_s, PromptMode::replace,
        english ? u"## Custom Structure\n- Conclusions first, then evidence.\n- Tasks as `- [ ] Action: <task>`."_s
                : u"## 自定义结构\n- 先写结论，再写依据。\n- 待办写成 `- [ ] 事项：<动作>`。"_s};
  case Customization::oversized: {
    // Far beyond what fits: the guidance must shorten this text, not its own ending.
    const QString sentence = english ? u"Spell out every figure. "_s : u"每个数字都要写清楚。"_s;
    // 900 repeats make 9,000 characters in Chinese and 21,600 in English.
    return PromptCustomization{u"超长"_s, PromptMode::append, sentence.repeated(900)};
  }
  }
  return std::nullopt;
}

// These texts go into the header of the golden files, so rewording one changes the file of each
// job that uses it.
const char* customizationName(Customization kind) {
  switch (kind) {
  case Customization::none:
    return "none";
  case Customization::append:
    return "append";
  case Customization::replace:
    return "replace";
  case Customization::oversized:
    return "oversized append";
  }
  return "";
}

// A deliberately vague draft: it mentions no amount, person or date from the transcript.
// renderJob() expects it to need repair, so adding such details here could make that check fail.
QString draftOf(Language language) {
  return language == Language::english
             ? u"## Budget\nThe team discussed the budget.\n- [ ] Action: prepare a comparison"_s
             : u"## 预算\n会议讨论了预算。\n- [ ] 事项：准备对比表"_s;
}

QString section(const QString& title, const QString& body) {
  // The title line and the closing blank line are part of the golden text, so a change here
  // touches all the files.
  return u"===== "_s + title + u" =====\n"_s + body + u"\n\n"_s;
}

// The guidance is shown once; prompts carry it as a marker, after checking it is there.
QString withGuidanceMarked(QString prompt, const QString& guidance) {
  // A plain expectation, because the fatal ASSERT macros need a function returning void. The check
  // matters: if the guidance were missing, the replacement would silently do nothing, and if it
  // appeared twice, both copies would be hidden behind markers.
  EXPECT_EQ(prompt.count(guidance), 1) << "the prompt must carry the mode guidance once";
  return prompt.replace(guidance, u"⟪mode guidance⟫"_s);
}

// Renders one job as text, in a fixed order: a header, the guidance in full, then for each part
// its system prompt, user prompt and token limit, with an expansion after part 1, and last the
// consolidation where there is one. Nothing is sent to a model, so the result depends only on the
// job and the fixed tables. The loop over the parts also collects the material that the
// consolidation needs, so that step has to come after it.
QString renderJob(const GoldenJob& job) {
  // The part count selects the transcript: 1 takes the short meeting, and any other value takes
  // the long one cut into three.
  const bool shortMeeting = job.partCount == 1;
  const QList<BriefingSourceSegment> segments = meetingSegments(job.language, shortMeeting);
  // Parts cut by hand: the planner never cuts a transcript this small.
  QList<BriefingPartPlan> plans;
  if (shortMeeting)
    plans << planOf(segments, 0, segments.size(), 0);
  else
    plans << planOf(segments, 0, 3, 0) << planOf(segments, 3, 6, 1)
          << planOf(segments, 6, segments.size(), 2);

  // Measured from the first start to the last end: 660,000 ms for the short meeting and 5,700,000
  // for the long one.
  const std::int64_t durationMs = segments.last().endMs - segments.first().startMs;
  // Counted on the zhHans rendering whatever the output language, as the engine does.
  const std::int64_t transcriptChars =
      text::graphemeCount(BriefingSource::join(segments, Language::zhHans));
  // Must come before the guidance, which depends on the tier; the consolidation budget uses the
  // same value.
  const LengthTier tier = classifyLengthTier(durationMs, transcriptChars, 0);
  const FidelityPolicy policy = FidelityPolicy::make(job.form, job.detail);
  // Takes both the requested output language and the resolved one. They may differ, as in the
  // English job that asks for zhHans output, and automatic is also passed on as it is.
  const QString guidance = BriefingPrompts::modeGuidance(
      job.form, job.detail, tier, customizationOf(job.customization, job.language),
      job.outputLanguage, job.language);
  // Built from transcript previews, because at this point no part has a summary. The consolidation
  // uses a map built from summaries instead.
  const QString topicMap = BriefingPlanner::programmaticTopicMap(plans, job.language);
  const auto total = static_cast<std::int64_t>(plans.size());

  // States the job's settings at the top, so a diff of a golden file shows which combination it
  // belongs to. The enum names are the stored texts, and renaming one changes these headers.
  QString out = u"job: "_s + QString::fromLatin1(job.name) + u"\nform "_s + toStored(job.form) +
                u", detail "_s + toStored(job.detail) + u", language "_s +
                toStored(job.language) + u", output language "_s +
                toStored(job.outputLanguage) + u", customization "_s +
                QString::fromLatin1(customizationName(job.customization)) + u", tier "_s +
                toStored(tier) + u", parts "_s + QString::number(total) + u", ceiling "_s +
                (job.ceiling ? QString::number(*job.ceiling) : u"none"_s) + u"\n\n"_s;
  // The full guidance appears here alone; in the prompts below a marker replaces it.
  out += section(u"mode guidance (%1 characters)"_s.arg(text::graphemeCount(guidance)), guidance);

  // Both lists are filled in part order, which is the order the consolidation sees.
  QList<BriefingPrompts::ConsolidationMaterial> materials;
  QList<BriefingPlanner::PartDigest> digests;
  for (const BriefingPartPlan& plan : plans) {
    // Plan indexes start at 0 and labels at 1, so index 1 of 3 reads "part 2/3". The number passed
    // to the part prompt is shifted in the same way.
    const QString label = u"part %1/%2"_s.arg(plan.index + 1).arg(total);
    const QString range =
        clockText(plan.startMs) + u"–"_s + clockText(plan.endMs);
    // The chunk is rendered in the job's language, unlike the character count above, which is
    // always taken from zhHans.
    const QString chunk = BriefingSource::join(plan.segments, job.language);
    // The part contract: an empty body assessed against the plan.
    const FidelityAssessment planned = FidelityAssessment::assess(plan.chars, u"", policy);
    const QString contract = BriefingPrompts::fidelityContract(
        planned, job.form, job.detail, plan.segments.size(), job.language);
    out += section(label + u" · system"_s,
                   BriefingPrompts::partSystemPrompt(job.form, total, job.language));
    out += section(label + u" · user"_s,
                   withGuidanceMarked(BriefingPrompts::partPrompt(
                                          chunk, plan.index + 1, total, range, topicMap,
                                          guidance, contract, job.form, job.detail, job.language),
                                      guidance));
    // The ceiling reaches the token limits and the header but no prompt builder, so jobs that
    // differ only by ceiling would have the same prompts. The parts are cut by hand, so it does
    // not move their bounds either.
    out += section(label + u" · max tokens"_s,
                   QString::number(BriefingBudget::partMaxTokens(
                       plan.chars, planned.targetOutputChars, job.ceiling)));

    // Only the first part gets an expansion. Its transcript has amounts, a name and a deadline
    // that the vague draft leaves out.
    if (plan.index == 0) {
      // The repair of a part repeats its part contract; anchors only when it lost too many.
      const QString draft = draftOf(job.language);
      const GroundingAssessment grounding = GroundingAssessment::assess(plan.segments, draft);
      // If this fails, the call below passes an empty grounding contract, so the golden comparison
      // would probably differ as well; this message names the cause.
      EXPECT_TRUE(grounding.needsRepair) << "the draft must lose enough anchors";
      out += section(u"expansion of part 1 · system"_s,
                     BriefingPrompts::expansionSystemPrompt(job.language));
      out += section(u"expansion of part 1 · user"_s,
                     BriefingPrompts::expansionPrompt(
                         chunk, draft, range, contract,
                         grounding.needsRepair
                             ? BriefingPrompts::groundingContract(grounding.missingAnchors,
                                                                  job.language)
                             : QString(),
                         job.language));
    }
    const bool english = job.language == Language::english;
    // Summary and body carry the part number, so a mixed-up order would show in the consolidation
    // prompt. For index 1 the English body is a line break, "## Budget 2", a task line and a blank
    // line; the outer line breaks let the golden text show how the builder treats them. Each arg()
    // applies just to the literal it follows, not to the whole sum.
    const BriefingPrompts::ConsolidationMaterial material{
        plan.index, range,
        english ? u"Window %1 settles part of the budget."_s.arg(plan.index + 1)
                : u"第 %1 个窗口确定了部分预算。"_s.arg(plan.index + 1),
        u"\n## "_s + (english ? u"Budget"_s : u"预算"_s) + u" %1\n- [ ] "_s.arg(plan.index + 1) +
            (english ? u"Action: follow up"_s : u"事项：跟进"_s) + u"\n\n"_s};
    materials.append(material);
    // Uses the same body and summary as the material, so the topic index and the texts it refers
    // to agree.
    digests.append({plan.startMs, plan.endMs, material.body, material.summary});
  }

  // Detailed jobs end with their parts even when there are three, and a single part has nothing to
  // be merged with.
  if (job.form == NoteForm::synthesis && total > 1) {
    out += section(u"consolidation · system"_s,
                   BriefingPrompts::consolidationSystemPrompt(job.language));
    // The topic index here lists each part's summary and headings. Duration goes in as clock text,
    // so 5,700,000 ms reads 1:35:00.
    out += section(u"consolidation · user"_s,
                   withGuidanceMarked(BriefingPrompts::consolidationPrompt(
                                          BriefingPlanner::summaryTopicMap(digests, job.language),
                                          materials, guidance, job.detail,
                                          clockText(durationMs), transcriptChars,
                                          job.language),
                                      guidance));
    // This limit follows the size and length of the whole meeting, not of one part, under the same
    // job ceiling.
    out += section(u"consolidation · max tokens"_s,
                   QString::number(BriefingBudget::consolidationMaxTokens(
                       tier, transcriptChars, durationMs, job.ceiling)));
  }
  return out;
}

// Each name doubles as the name of a golden file, so it must be unique and usable as a file name.
// A new job needs its file written through the update mode first. Part counts should be 1 or 3,
// because renderJob() knows no other cut.
const GoldenJob jobs[] = {
    // name, parts, form, detail, language, output language, customization, ceiling
    {"zh-1-synthesis-balanced-append", 1, NoteForm::synthesis, DetailLevel::balanced,
     Language::zhHans, OutputLanguage::zhHans, Customization::append, std::nullopt},
    {"zh-1-synthesis-concise-replace", 1, NoteForm::synthesis, DetailLevel::concise,
     Language::zhHans, OutputLanguage::automatic, Customization::replace, std::nullopt},
    {"zh-1-detailed-detailed-append", 1, NoteForm::detailed, DetailLevel::detailed,
     Language::zhHans, OutputLanguage::zhHans, Customization::append, 16000},
    {"zh-1-detailed-balanced-replace", 1, NoteForm::detailed, DetailLevel::balanced,
     Language::zhHans, OutputLanguage::automatic, Customization::replace, std::nullopt},
    {"zh-3-synthesis-detailed-append", 3, NoteForm::synthesis, DetailLevel::detailed,
     Language::zhHans, OutputLanguage::automatic, Customization::append, std::nullopt},
    {"zh-3-synthesis-concise-append", 3, NoteForm::synthesis, DetailLevel::concise,
     Language::zhHans, OutputLanguage::automatic, Customization::append, 20000},
    {"zh-3-synthesis-balanced-replace", 3, NoteForm::synthesis, DetailLevel::balanced,
     Language::zhHans, OutputLanguage::zhHans, Customization::replace, 3000},
    {"zh-3-detailed-concise-append", 3, NoteForm::detailed, DetailLevel::concise,
     Language::zhHans, OutputLanguage::zhHans, Customization::append, std::nullopt},
    {"zh-3-detailed-balanced-replace", 3, NoteForm::detailed, DetailLevel::balanced,
     Language::zhHans, OutputLanguage::automatic, Customization::replace, 1000},
    {"en-1-synthesis-balanced-append", 1, NoteForm::synthesis, DetailLevel::balanced,
     Language::english, OutputLanguage::automatic, Customization::append, std::nullopt},
    {"en-1-synthesis-detailed-replace", 1, NoteForm::synthesis, DetailLevel::detailed,
     Language::english, OutputLanguage::english, Customization::replace, std::nullopt},
    {"en-1-detailed-concise-append", 1, NoteForm::detailed, DetailLevel::concise,
     Language::english, OutputLanguage::english, Customization::append, std::nullopt},
    {"en-1-detailed-balanced-replace", 1, NoteForm::detailed, DetailLevel::balanced,
     Language::english, OutputLanguage::zhHans, Customization::replace, std::nullopt},
    {"en-3-synthesis-concise-append", 3, NoteForm::synthesis, DetailLevel::concise,
     Language::english, OutputLanguage::english, Customization::append, 16000},
    {"en-3-synthesis-balanced-replace", 3, NoteForm::synthesis, DetailLevel::balanced,
     Language::english, OutputLanguage::automatic, Customization::replace, std::nullopt},
    {"en-3-detailed-detailed-append", 3, NoteForm::detailed, DetailLevel::detailed,
     Language::english, OutputLanguage::automatic, Customization::append, std::nullopt},
    {"en-3-detailed-balanced-replace", 3, NoteForm::detailed, DetailLevel::balanced,
     Language::english, OutputLanguage::english, Customization::replace, std::nullopt},
    // Without a customization, and with one too long for the 12,000-character limit.
    {"zh-3-synthesis-balanced-none", 3, NoteForm::synthesis, DetailLevel::balanced,
     Language::zhHans, OutputLanguage::automatic, Customization::none, std::nullopt},
    {"en-1-detailed-detailed-none", 1, NoteForm::detailed, DetailLevel::detailed,
     Language::english, OutputLanguage::automatic, Customization::none, std::nullopt},
    {"zh-1-detailed-balanced-oversized", 1, NoteForm::detailed, DetailLevel::balanced,
     Language::zhHans, OutputLanguage::zhHans, Customization::oversized, std::nullopt},
    {"en-1-synthesis-concise-oversized", 1, NoteForm::synthesis, DetailLevel::concise,
     Language::english, OutputLanguage::english, Customization::oversized, std::nullopt},
};

// Compares with the golden file, or rewrites it when COLLOQUAY_UPDATE_GOLDEN=1.
void expectGolden(const QString& name, const QString& actual) {
  QFile file(test::fixturePath(u"briefing-prompts/"_s + name + u".txt"_s));
  // An unset or non-numeric variable reads as 0, so just the value 1 rewrites. In that mode
  // nothing is compared, and a successful write leaves the test passing whatever the text says.
  if (qEnvironmentVariableIntValue("COLLOQUAY_UPDATE_GOLDEN") == 1) {
    // Creates a missing file but not a missing directory. As with the other ASSERT here, a failure
    // leaves only this function, so the caller goes on with the next job.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(actual.toUtf8());
    return;
  }
  // Opened without text mode, so line endings count: a copy saved with CRLF would not match.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  const QString expected = QString::fromUtf8(file.readAll());
  // Compared as std::string because GoogleTest prints those readably and adds a line diff for
  // longer texts, which matters for prompts of this size.
  EXPECT_EQ(actual.toStdString(), expected.toStdString());
}

TEST(BriefingPromptGolden, EveryPromptOfEveryJobMatchesItsReviewedText) {
  for (const GoldenJob& job : jobs) {
    // Names the job in the failure output, since all jobs share one test.
    SCOPED_TRACE(job.name);
    expectGolden(QString::fromLatin1(job.name), renderJob(job));
  }
}

// The jobs above meet only the short and long tiers; every tier's lines, in both forms and
// languages.
TEST(BriefingPromptGolden, LengthStrategyOfEveryTierMatchesItsReviewedText) {
  QString out;
  // The nesting order fixes the order of the sections: language, then form, then tier. allCases()
  // supplies the values, so a new form or tier adds sections by itself and the golden file then
  // has to be rewritten.
  for (Language language : {Language::zhHans, Language::english}) {
    for (const auto& form : allCases<NoteForm>()) {
      for (const auto& tier : allCases<LengthTier>()) {
        out += section(toStored(language) + u", "_s + form.text.toString() + u", "_s +
                           tier.text.toString(),
                       BriefingPrompts::lengthStrategy(form.value, tier.value, language));
      }
    }
  }
  // One file holds all the combinations, so a change to a single tier shows up as a small diff in
  // it.
  expectGolden(u"length-strategies"_s, out);
}

} // namespace
} // namespace tov
