/*
 * Checks how a transcript is cut into parts for the notes model and how those parts are listed in
 * a topic map. The tests follow the planner's own path: choose a window in characters, split
 * speech too long for it, group segments into parts, then write the index from previews or from
 * finished summaries. Small builders make speech, missing spans and gaps by hand, and the last
 * test runs the whole path on a stored two-hour meeting. Lengths are counted in visible
 * characters, not UTF-16 units.
 */
#include "TovCore/Notes/BriefingPlanner.h"

#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Support/Json.h"
#include "TovCore/Support/StableHash.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/Text.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

using namespace tov;

namespace {

constexpr auto plannerZh = ResolvedOutputLanguage::zhHans;
constexpr auto plannerEn = ResolvedOutputLanguage::english;

BriefingSourceSegment speech(std::int64_t startMs, std::int64_t endMs, QString text,
                             std::optional<QString> speaker = std::nullopt) {
  // The fields are index, start, end, speaker, text, the missing flag and the interruption. The
  // index stays 0 until numbered() sets it.
  return {0, startMs, endMs, std::move(speaker), std::move(text), false, std::nullopt};
}
BriefingSourceSegment missing(std::int64_t startMs, std::int64_t endMs) {
  return {0, startMs, endMs, std::nullopt, {}, true, std::nullopt};
}
BriefingSourceSegment gap(std::int64_t atMs) {
  // A gap is a point in time: start and end are equal, and its length lives only in the
  // interruption, here 30 seconds.
  return {0, atMs, atMs, std::nullopt, {}, false, BriefingInterruption{30, QStringLiteral("来电")}};
}

// Numbers segments 0, 1, 2, ... as the source builder does.
QList<BriefingSourceSegment> numbered(QList<BriefingSourceSegment> segments) {
  // The list was taken by value, so the caller's copy keeps its old indexes.
  for (qsizetype i = 0; i < segments.size(); ++i)
    segments[i].index = i;
  return segments;
}

// `count` speech segments of `chars` characters each, one minute apiece.
QList<BriefingSourceSegment> evenSpeech(int count, int chars) {
  QList<BriefingSourceSegment> segments;
  // Segment i runs from minute i to minute i + 1, so evenSpeech(30, 1000) is 30,000 characters
  // over 1,800,000 ms without pauses.
  for (int i = 0; i < count; ++i)
    segments.append(speech(i * 60'000, (i + 1) * 60'000, QString(chars, u'字')));
  return numbered(segments);
}

QList<qsizetype> lengths(const QStringList& chunks) {
  QList<qsizetype> result;
  for (const QString& chunk : chunks)
    result.append(text::graphemeCount(chunk));
  return result;
}

QString withoutSpace(QString text) {
  // The parameter called text does not hide the text namespace here, because a name before :: is
  // looked up among namespaces and types only. Being static, the expression is built once.
  static const QRegularExpression space = text::regex(QStringLiteral("\\s"));
  return text.remove(space);
}

// Holds the parts of a plan worth comparing in a table; index and source hash are checked
// separately.
struct PlanShape {
  std::int64_t segmentStart, segmentEnd, startMs, endMs, chars;
  friend bool operator==(const PlanShape&, const PlanShape&) = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlanShape. Without it a failed comparison would print raw bytes.
void PrintTo(const PlanShape& p, std::ostream* os) {
  *os << "{" << p.segmentStart << ", " << p.segmentEnd << ", " << p.startMs << ", " << p.endMs
      << ", " << p.chars << "}";
}

QList<PlanShape> shapes(const QList<BriefingPartPlan>& plans) {
  QList<PlanShape> result;
  for (const BriefingPartPlan& plan : plans)
    result.append({plan.segmentStart, plan.segmentEnd, plan.startMs, plan.endMs, plan.chars});
  return result;
}

} // namespace

TEST(BriefingPlanner, WindowFollowsFormDetailAndModelCeiling) {
  EXPECT_EQ(BriefingPlanner::sourceTargetChars(NoteForm::synthesis, DetailLevel::concise), 28000);
  EXPECT_EQ(BriefingPlanner::sourceTargetChars(NoteForm::synthesis, DetailLevel::balanced), 22000);
  EXPECT_EQ(BriefingPlanner::sourceTargetChars(NoteForm::synthesis, DetailLevel::detailed), 16000);
  EXPECT_EQ(BriefingPlanner::sourceTargetChars(NoteForm::detailed, DetailLevel::concise), 28000);
  EXPECT_EQ(BriefingPlanner::sourceTargetChars(NoteForm::detailed, DetailLevel::balanced), 20000);
  EXPECT_EQ(BriefingPlanner::sourceTargetChars(NoteForm::detailed, DetailLevel::detailed), 14000);

  struct Case {
    std::int64_t preferred;
    std::optional<std::int64_t> ceiling;
    std::int64_t expected;
  };
  // A ceiling caps the window at one and a half times its value, but that cap is never below 4000.
  // A ceiling of 1000 gives 1500, raised to 4000. Zero and negative ceilings count as no ceiling,
  // and the largest 64-bit value must not overflow when multiplied.
  const Case cases[] = {
      {20000, std::nullopt, 20000},
      {20000, 0, 20000},
      {20000, -5, 20000},
      {20000, 10000, 15000},
      {20000, 10001, 15001},  // 15001.5 truncated
      {20000, 1000, 4000},    // never capped below 4000
      {3000, 1000, 3000},     // the cap does not raise a small target
      {20000, std::numeric_limits<std::int64_t>::max(), 20000},
  };
  for (const Case& c : cases) {
    // Cases without a ceiling appear as -1 in the trace.
    SCOPED_TRACE(c.ceiling.value_or(-1));
    EXPECT_EQ(BriefingPlanner::effectiveTargetChars(c.preferred, c.ceiling), c.expected);
  }
}

TEST(BriefingPlanner, SplitPrefersLateBoundaries) {
  const QString a1300 = QString(1300, u'a');
  struct Case {
    const char* name;
    QString text;
    std::int64_t maxChars;
    QList<qsizetype> expected;  // chunk lengths
  };
  // With a limit of 2000, a boundary counts only after 62 % of it, that is 1240 characters. The
  // comma after 1300 letters is used and stays with its chunk, giving 1301; the one after 1000
  // letters is passed over and the cut falls at 2000. When several qualify the last one wins: the
  // exclamation mark at 1300 + 1 + 499 + 1 = 1801 beats the earlier comma.
  const Case cases[] = {
      {"fits", QStringLiteral("  short text \n"), 2000, {10}},
      {"maximum raised to 2000", QString(2000, u'x'), 10, {2000}},
      {"no boundary: cut at the limit", QString(5000, u'a'), 2000, {2000, 2000, 1000}},
      {"comma after 62 %", a1300 + u'，' + QString(1500, u'b'), 2000, {1301, 1500}},
      {"comma before 62 % is ignored", QString(1000, u'a') + u'，' + QString(1500, u'b'), 2000,
       {2000, 501}},
      {"latest candidate wins", a1300 + u'，' + QString(499, u'b') + u'！' + QString(900, u'c'),
       2000, {1801, 900}},
      {"full stop before a space", QString(1500, u'a') + QStringLiteral(". ") + QString(1000, u'b'),
       2000, {1501, 1000}},
      {"full stop inside a word", QString(1500, u'a') + u'.' + QString(1000, u'b'), 2000,
       {2000, 501}},
      {"blank line with spaces", QString(1500, u'a') + QStringLiteral("\n \t\n") + QString(1000, u'b'),
       2000, {1500, 1000}},
      {"characters, not UTF-16 units",
       QStringLiteral("👍🏽").repeated(2500), 2000, {2000, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList chunks = BriefingPlanner::splitAtBoundaries(c.text, c.maxChars);
    // Chunks come back trimmed, which is why the text with a blank line gives 1500 and 1000 with
    // no trace of the white space between them.
    EXPECT_EQ(lengths(chunks), c.expected);
    // Nothing but white space is lost.
    EXPECT_EQ(withoutSpace(chunks.join(QString())), withoutSpace(c.text));
  }
  // Text of white space alone gives no chunk at all, not one empty chunk.
  EXPECT_EQ(BriefingPlanner::splitAtBoundaries(QStringLiteral(" \n "), 2000), QStringList());
  EXPECT_EQ(BriefingPlanner::breakCharacters().size(), 12);
}

TEST(BriefingPlanner, ExpandSplitsOnlyLongSpeechAndSharesItsTime) {
  // The window is raised to 4000, so 4600 characters (1.15 x 4000) stay whole.
  const auto whole = BriefingPlanner::expand(numbered({speech(0, 10'000, QString(4600, u'a'))}), 1000);
  ASSERT_EQ(whole.size(), 1);
  // Speech that stays whole keeps its full time span.
  EXPECT_EQ(whole[0].endMs, 10'000);
  // Characters decide, not UTF-16 units: 3000 emoji of 4 units each stay one piece.
  const auto emoji = BriefingPlanner::plan(
      numbered({speech(0, 10'000, QStringLiteral("👍🏽").repeated(3000))}), 4000);
  ASSERT_EQ(emoji.size(), 1);
  EXPECT_EQ(emoji[0].segments.size(), 1);
  EXPECT_EQ(emoji[0].chars, 3000);

  // One character over 4600 forces the split. The two leading spaces are trimmed first, so 4601
  // characters are shared out, not 4603, and the start of -500 is raised to 0 before the time is
  // divided.
  const QList<BriefingSourceSegment> input = numbered({
      gap(0),
      speech(-500, 10'000, QStringLiteral("  ") + QString(4601, u'a'), QStringLiteral("我")),
      speech(10'000, 11'000, QStringLiteral(" \n ")),
      missing(11'000, 12'000),
      speech(12'000, 11'000, QStringLiteral("backwards")),
  });
  // The blank speech disappears and the long one becomes two, so the indexes run on from 0 to 4
  // without a hole. Both pieces keep the speaker, and the second starts exactly where the first
  // ends. The backwards segment gets its end raised to its start, 12,000.
  const QList<BriefingSourceSegment> expected{
      {0, 0, 0, std::nullopt, {}, false, BriefingInterruption{30, QStringLiteral("来电")}},
      // 4000 / 4601 x 10000 = 8693.76
      {1, 0, 8694, QStringLiteral("我"), QString(4000, u'a'), false, std::nullopt},
      {2, 8694, 10'000, QStringLiteral("我"), QString(601, u'a'), false, std::nullopt},
      {3, 11'000, 12'000, std::nullopt, {}, true, std::nullopt},
      {4, 12'000, 12'000, std::nullopt, QStringLiteral("backwards"), false, std::nullopt},
  };
  EXPECT_EQ(BriefingPlanner::expand(input, 4000), expected);
}

// Times near the 64-bit limit: the shares are rounded without overflowing past the end.
TEST(BriefingPlanner, ExpandKeepsPiecesInsideHugeSpans) {
  // Converted to double, this value rounds up to 2^63, which no longer fits in 64 bits. A share
  // computed that way needs care at the end of the span.
  constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
  const auto pieces =
      BriefingPlanner::expand(numbered({speech(1, maximum, QString(9300, u'a'))}), 4000);
  // 9300 characters at 4000 make pieces of 4000, 4000 and 1300. The last one must end exactly at
  // the original end, not at a rounded share.
  ASSERT_EQ(pieces.size(), 3);
  EXPECT_EQ(pieces.front().startMs, 1);
  EXPECT_EQ(pieces.back().endMs, maximum);
  for (const auto& piece : pieces) {
    EXPECT_LE(piece.startMs, piece.endMs);
    EXPECT_GE(piece.startMs, 1);
  }
}

TEST(BriefingPlanner, PlanBalancesPartsAtSegmentBoundaries) {
  struct Case {
    const char* name;
    QList<BriefingSourceSegment> segments;
    std::int64_t window;
    QList<PlanShape> expected;
  };
  // The number of parts is the total divided by the window, rounded up, and each part aims at an
  // equal share. For 30,000 at 4000 that is 8 parts of 3750: three segments make 3000 and a fourth
  // would pass the share, so seven parts take 21 segments and the last takes the other 9.
  const Case cases[] = {
      {"30,000 at 14,000: three parts of 10,000", evenSpeech(30, 1000), 14000,
       {{0, 9, 0, 600'000, 10000}, {10, 19, 600'000, 1'200'000, 10000},
        {20, 29, 1'200'000, 1'800'000, 10000}}},
      // Raised to 4000: P = 8, Q = 3750; the last part takes everything left.
      {"window raised to 4000", evenSpeech(30, 1000), 3000,
       {{0, 2, 0, 180'000, 3000}, {3, 5, 180'000, 360'000, 3000}, {6, 8, 360'000, 540'000, 3000},
        {9, 11, 540'000, 720'000, 3000}, {12, 14, 720'000, 900'000, 3000},
        {15, 17, 900'000, 1'080'000, 3000}, {18, 20, 1'080'000, 1'260'000, 3000},
        {21, 29, 1'260'000, 1'800'000, 9000}}},
      {"at most one window: one part", evenSpeech(4, 1000), 4000, {{0, 3, 0, 240'000, 4000}}},
      // P = 2, Q = 4000, M = 2200: 2000 is below the fill, so the part runs over; the gap
      // then opens the second part although it carries no characters.
      {"a part may begin with a missing span",
       numbered({speech(0, 1000, QString(2000, u'a')), speech(1000, 2000, QString(2500, u'b')),
                 missing(2000, 3000), speech(3000, 4000, QString(1500, u'c')),
                 speech(4000, 5000, QString(2000, u'd'))}),
       4000, {{0, 1, 0, 2000, 4500}, {2, 4, 2000, 5000, 3500}}},
      {"only gaps and missing spans", numbered({gap(5000), missing(6000, 7000)}), 4000,
       {{0, 1, 5000, 7000, 0}}},
      {"end never before the start", numbered({speech(10'000, 20'000, QStringLiteral("x")),
                                               missing(3000, 4000)}),
       4000, {{0, 1, 10'000, 10'000, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<BriefingPartPlan> plans = BriefingPlanner::plan(c.segments, c.window);
    EXPECT_EQ(shapes(plans), c.expected);
    // Whatever the shape, a part's index is its position, and its hash covers just its own
    // segments.
    for (qsizetype k = 0; k < plans.size(); ++k) {
      EXPECT_EQ(plans[k].index, k);
      EXPECT_EQ(plans[k].sourceHash, BriefingSource::sourceHash(plans[k].segments));
    }
  }
  EXPECT_TRUE(BriefingPlanner::plan({}, 4000).isEmpty());
  // Blank speech is dropped and leaves nothing to plan, whereas gaps or missing spans alone, as in
  // the table, still make one part with 0 characters.
  EXPECT_TRUE(BriefingPlanner::plan(numbered({speech(0, 1, QStringLiteral(" "))}), 4000).isEmpty());
}

TEST(BriefingPlanner, ProgrammaticTopicMapPreviewsEachPart) {
  BriefingPartPlan first;
  first.startMs = 0;
  first.endMs = 754'000;
  // The gap comes first on purpose for the check: the preview must skip it and start with the
  // speech, with each run of white space reduced to one space. 754,000 ms is written 12:34.
  first.segments = {gap(0), speech(0, 5000, QStringLiteral("  预算\n\n 评审 \t 先做  "))};
  BriefingPartPlan exact = first;
  exact.startMs = 3'600'000;
  exact.endMs = 3'723'000;
  // Exactly 90 characters are shown in full; the 91 of the next plan are cut to 90 and followed by
  // an ellipsis.
  exact.segments = {speech(0, 1, QString(90, u'长'))};
  BriefingPartPlan over = exact;
  over.segments = {speech(0, 1, QString(91, u'长'))};
  BriefingPartPlan silent = first;
  // Without any speech there is nothing to preview, so a fixed phrase takes its place.
  silent.segments = {missing(0, 1000)};
  BriefingPartPlan longText = first;
  longText.segments = {speech(0, 1, QStringLiteral("词 \n\t ").repeated(3000))};

  const QList<BriefingPartPlan> plans{first, exact, over, silent};
  EXPECT_EQ(BriefingPlanner::programmaticTopicMap(plans, plannerZh),
            QStringLiteral("## 全程议题索引\n- 00:00–12:34：预算 评审 先做\n- 1:00:00–1:02:03：") +
                QString(90, u'长') + QStringLiteral("\n- 1:00:00–1:02:03：") + QString(90, u'长') +
                QStringLiteral("…\n- 00:00–12:34：本时段转写内容"));
  EXPECT_EQ(BriefingPlanner::programmaticTopicMap({first, silent}, plannerEn),
            QStringLiteral("## Meeting Topic Index\n- 00:00–12:34: 预算 评审 先做\n"
                           "- 00:00–12:34: Transcript segment content"));
  // No plans still give the heading, with no line break after it.
  EXPECT_EQ(BriefingPlanner::programmaticTopicMap({}, plannerZh), QStringLiteral("## 全程议题索引"));
  // White space shrinks before the cut: each repeat becomes a character and a space, so 45 repeats
  // fill the 90 characters, and the last space stays before the ellipsis.
  EXPECT_EQ(BriefingPlanner::programmaticTopicMap({longText}, plannerZh),
            QStringLiteral("## 全程议题索引\n- 00:00–12:34：") + QStringLiteral("词 ").repeated(45) +
                QStringLiteral("…"));
}

TEST(BriefingPlanner, SummaryTopicMapListsSummaryThenFirstFiveHeadings) {
  // Headings of level two to four count, even when indented; levels one and five do not. The
  // summary and the first such heading are both the word for budget, which is listed once, and the
  // sixth such heading is left out.
  const BriefingPlanner::PartDigest rich{
      0, 600'000,
      QStringLiteral("# 标题一\n## 预算\n正文\n  ### \t上线计划 \n##### 太深\n#### 招聘\n"
                     "## 风险\n## 第五\n## 第六"),
      QStringLiteral("  预算 \n")};
  // Has neither a summary nor a heading of a usable level, so its line must fall back to the fixed
  // phrase.
  const BriefingPlanner::PartDigest shallow{600'000, 3'600'000,
                                            QStringLiteral("# 只有一级\n##### 五级"), QString()};
  EXPECT_EQ(BriefingPlanner::summaryTopicMap({rich, shallow}, plannerZh),
            QStringLiteral("## 全程议题索引\n- 00:00–10:00：预算；上线计划；招聘；风险；第五\n"
                           "- 10:00–1:00:00：本时段已整理"));
  EXPECT_EQ(BriefingPlanner::summaryTopicMap({shallow, {0, 1000, QStringLiteral("## Scope"),
                                                         QStringLiteral("Kickoff")}},
                                             plannerEn),
            QStringLiteral("## Meeting Topic Index\n- 10:00–1:00:00: Section organized\n"
                           "- 00:00–00:01: Kickoff; Scope"));
}

namespace {

// The two-hour meeting fixture: 121 transcript entries (one blank), one untranscribed
// span and two gaps (a 12.5 s call, a 59.5 s manual pause).
QList<BriefingSourceSegment> twoHourMeeting() {
  // A fixture that cannot be opened gives an empty list, which then fails the size check in the
  // test.
  QFile file(test::fixturePath(QStringLiteral("briefing/two-hour-meeting.json")));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const json::Json root = json::parse(QString::fromUtf8(file.readAll()));
  QList<BriefingSource::TranscriptEntry> transcript;
  for (const auto& entry : root.at("transcript"))
    transcript.append({entry.at("startMs").get<std::int64_t>(), entry.at("endMs").get<std::int64_t>(),
                       json::optionalField<QString>(entry, "speaker"),
                       entry.at("text").get<QString>()});
  QList<BriefingSource::MissingRange> missingRanges;
  for (const auto& range : root.at("missing"))
    missingRanges.append({range.at("startMs").get<std::int64_t>(), range.at("endMs").get<std::int64_t>()});
  QList<BriefingSource::InterruptionEntry> gaps;
  for (const auto& entry : root.at("interruptions"))
    gaps.append({entry.at("atMs").get<std::int64_t>(), entry.at("durationSeconds").get<double>(),
                 entry.at("reasonText").get<QString>()});
  // The transcript, missing spans and gaps go in as separate lists; build() merges them into one
  // numbered sequence.
  return BriefingSource::build(transcript, missingRanges, gaps);
}

QString firstLine(const QString& block) {
  return block.section(u'\n', 0, 0);
}

} // namespace

// Expected values come from a separate model of the source format and the planner, not
// from this code.
TEST(BriefingPlanner, TwoHourMeetingGivesTheExpectedSourceAndPlans) {
  const QList<BriefingSourceSegment> segments = twoHourMeeting();
  // Stops the test here if the size is wrong, since the lines below index into the list directly.
  ASSERT_EQ(segments.size(), 124);

  // The label is the index plus one, so segments[2] is SEG 3. The speaker label is translated for
  // English, which the next check shows.
  EXPECT_EQ(firstLine(BriefingSource::format(segments[2], plannerZh)),
            QStringLiteral("===SEG 3 (01:05-01:30) 我==="));
  EXPECT_EQ(firstLine(BriefingSource::format(segments[2], plannerEn)),
            QStringLiteral("===SEG 3 (01:05-01:30) Me==="));
  // A gap has one time in its header and its marker as the body; 12.5 seconds become 13.
  EXPECT_EQ(BriefingSource::format(segments[32], plannerZh),
            QStringLiteral("===SEG 33 (30:00)===\n_[录音在此中断约 13 秒（来电），这段时间的讨论没有录下；"
                           "纪要如涉及请注明录音缺口，不要推测或补写。]_"));
  EXPECT_EQ(BriefingSource::format(segments[62], plannerEn),
            QStringLiteral("===SEG 63 (1:00:00)===\n_[Recording was paused manually here for ~60 "
                           "seconds with no audio captured; do not treat speech before and after "
                           "the pause as continuous, and do not speculate about what occurred "
                           "during the pause.]_"));

  // One hash whatever language the job is written in.
  const QString zhSource = BriefingSource::join(segments, plannerZh);
  // The hash of the segments is the hash of their zhHans rendering, so switching the output
  // language does not make the source look changed.
  EXPECT_EQ(BriefingSource::sourceHash(segments), QStringLiteral("e2b6125efe4188d3"));
  EXPECT_EQ(stableHash(zhSource), QStringLiteral("e2b6125efe4188d3"));
  EXPECT_EQ(text::graphemeCount(zhSource), 36238);

  struct Expected {
    PlanShape shape;
    const char* sourceHash;
  };
  struct Case {
    ResolvedOutputLanguage language;
    QList<Expected> parts;
  };
  // The parts hold 31,916 characters in total. At a window of 14,000 that needs three parts of
  // about 10,639, and at the English 21,000 two of 15,958. Each part but the last stops just short
  // of its share.
  const Case cases[] = {
      {plannerZh,
       {{{0, 41, 0, 2'370'000, 10566}, "f4d6d5c8558c8e3b"},
        {{42, 81, 2'370'000, 4'770'000, 10389}, "362b535809cd8c78"},
        {{82, 123, 4'770'000, 7'200'000, 10961}, "e5e2985b6ef4ef6c"}}},
      // English jobs carry half as much again per part.
      {plannerEn,
       {{{0, 60, 0, 3'570'000, 15760}, "450b28530dfa9677"},
        {{61, 123, 3'570'000, 7'200'000, 16156}, "b4549d99258077bd"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toStored(c.language).toStdString());
    std::int64_t target = BriefingPlanner::sourceTargetChars(NoteForm::detailed, DetailLevel::detailed);
    if (c.language == plannerEn)
      target += target / 2;
    const auto plans =
        BriefingPlanner::plan(segments, BriefingPlanner::effectiveTargetChars(target, std::nullopt));
    // Must hold before the loop, which uses the same index for the plans and the expected parts.
    ASSERT_EQ(plans.size(), c.parts.size());
    for (qsizetype k = 0; k < plans.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(shapes({plans[k]}).front(), c.parts[k].shape);
      EXPECT_EQ(plans[k].sourceHash, QString::fromUtf8(c.parts[k].sourceHash));
    }
  }
}
