/*
 * Pins how a recorded meeting becomes the text handed on for briefing. Transcript entries, missing
 * ranges and interruptions go into build, which merges them into one numbered segment list; format
 * renders one segment as a header and a body, join strings the blocks together, and sourceHash
 * hashes the joined text. The expected strings are compared in full, so a changed space, dash or
 * line feed in the rendering fails here.
 */
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/StableHash.h"

#include <gtest/gtest.h>

using namespace tov;
using BriefingSource::InterruptionEntry;
using BriefingSource::MissingRange;
using BriefingSource::TranscriptEntry;

namespace {

constexpr auto sourceZh = ResolvedOutputLanguage::zhHans;
constexpr auto sourceEn = ResolvedOutputLanguage::english;

// Makes a plain speech segment: not missing and without an interruption. The text goes in
// untouched, so a case can hand format text that still has spaces and line feeds around it.
BriefingSourceSegment speech(std::int64_t index, std::int64_t startMs, std::int64_t endMs,
                             std::optional<QString> speaker, QString text) {
  return {index, startMs, endMs, std::move(speaker), std::move(text), false, std::nullopt};
}

} // namespace

// At an equal start the gap comes first, then speech, then the missing range. The index is given
// after sorting and dropping, so it runs from 0 without holes.
TEST(BriefingSource, BuildOrdersByStartThenGapSpeechMissing) {
  // The entry starting at 0 stands second to show that build sorts. The two entries at 5000 end at
  // 9000 and 7000 and stay in input order, so the end time must not break the tie. The last entry
  // is white space alone and leaves no segment.
  const QList<TranscriptEntry> transcript{
      {5000, 9000, QStringLiteral("对方"), QStringLiteral("  second at five  \n")},
      {0, 5000, std::nullopt, QStringLiteral("opening")},
      {5000, 7000, QStringLiteral("我"), QStringLiteral("third at five")},
      {9000, 9500, QStringLiteral("我"), QStringLiteral(" \n\t ")},
  };
  const QList<MissingRange> missing{{5000, 8000}};
  // The 12.5 travels inside the interruption and does not stretch the segment, which starts and
  // ends at 5000.
  const QList<InterruptionEntry> gaps{{5000, 12.5, QStringLiteral("来电")}};

  const QList<BriefingSourceSegment> expected{
      speech(0, 0, 5000, std::nullopt, QStringLiteral("opening")),
      {1, 5000, 5000, std::nullopt, {}, false, BriefingInterruption{12.5, QStringLiteral("来电")}},
      speech(2, 5000, 9000, QStringLiteral("对方"), QStringLiteral("second at five")),
      speech(3, 5000, 7000, QStringLiteral("我"), QStringLiteral("third at five")),
      {4, 5000, 8000, std::nullopt, {}, true, std::nullopt},
  };
  EXPECT_EQ(BriefingSource::build(transcript, missing, gaps), expected);

  // Without gaps the list is the same minus the gap, renumbered.
  const auto withoutGaps = BriefingSource::build(transcript, missing);
  // Stops the test on a wrong size, because the lines below index up to 3 and would read past the
  // end of a shorter list.
  ASSERT_EQ(withoutGaps.size(), 4);
  EXPECT_EQ(withoutGaps[1].text, QStringLiteral("second at five"));
  EXPECT_EQ(withoutGaps[3].index, 3);
  EXPECT_TRUE(withoutGaps[3].isMissing);
}

// The header number is the index plus one, so index 2 prints as SEG 3. Times come from
// milliseconds: 65'000 gives 01:05, and 3'723'000 gives 1:02:03.
TEST(BriefingSource, FormatRendersEachKindInBothLanguages) {
  // Kept by itself so that the gap cases can take their expected body from markerText. They pin
  // the header and the place of the marker, not its wording.
  const BriefingInterruption call{12.5, QStringLiteral("来电")};
  // A gap header shows one time instead of a range: 1'800'000 ms is 30:00.
  const BriefingSourceSegment gap{5, 1'800'000, 1'800'000, std::nullopt, {}, false, call};
  const BriefingSourceSegment missing{6, 5'400'000, 5'430'000, std::nullopt, {}, true, std::nullopt};
  struct Case {
    const char* name;
    BriefingSourceSegment segment;
    ResolvedOutputLanguage language;
    QString expected;
  };
  // A speaker label is translated for English when the whole name matches, so 我 becomes Me while
  // 我们 stays. An empty speaker differs from an absent one: the first leaves a space before the
  // closing signs, the second does not. Speech that is blank after trimming gets a placeholder
  // body in the output language.
  const Case cases[] = {
      {"speaker me, zhHans", speech(2, 65'000, 90'000, QStringLiteral("我"), QStringLiteral("好的")), sourceZh,
       QStringLiteral("===SEG 3 (01:05-01:30) 我===\n好的")},
      {"speaker me, english", speech(2, 65'000, 90'000, QStringLiteral("我"), QStringLiteral("好的")), sourceEn,
       QStringLiteral("===SEG 3 (01:05-01:30) Me===\n好的")},
      {"speaker others, english", speech(0, 0, 1000, QStringLiteral("对方"), QStringLiteral("ok")), sourceEn,
       QStringLiteral("===SEG 1 (00:00-00:01) Others===\nok")},
      {"longer name stays", speech(0, 0, 1000, QStringLiteral("我们"), QStringLiteral("ok")), sourceEn,
       QStringLiteral("===SEG 1 (00:00-00:01) 我们===\nok")},
      {"empty speaker keeps its space", speech(0, 0, 1000, QString(), QStringLiteral("ok")), sourceZh,
       QStringLiteral("===SEG 1 (00:00-00:01) ===\nok")},
      {"no speaker", speech(9, 3'600'000, 3'723'000, std::nullopt, QStringLiteral(" x \n")), sourceZh,
       QStringLiteral("===SEG 10 (1:00:00-1:02:03)===\nx")},
      {"empty speech, zhHans", speech(0, 0, 1000, std::nullopt, QStringLiteral(" \n")), sourceZh,
       QStringLiteral("===SEG 1 (00:00-00:01)===\n_[此段无内容]_")},
      {"empty speech, english", speech(0, 0, 1000, std::nullopt, {}), sourceEn,
       QStringLiteral("===SEG 1 (00:00-00:01)===\n_[No speech in this segment]_")},
      {"missing, zhHans", missing, sourceZh,
       QStringLiteral("===SEG 7 (1:30:00-1:30:30)===\n_[此时间段（1:30:00–1:30:30）尚未完成转写；"
                      "如需引用该时段内容，请标注“待补转写”，不要推测或补写。]_")},
      {"missing, english", missing, sourceEn,
       QStringLiteral("===SEG 7 (1:30:00-1:30:30)===\n_[This time span (1:30:00–1:30:30) failed to "
                      "transcribe; if referenced, note \"pending transcription\" and do not "
                      "speculate or fill gaps.]_")},
      {"gap, zhHans", gap, sourceZh,
       QStringLiteral("===SEG 6 (30:00)===\n") + call.markerText(sourceZh)},
      {"gap, english", gap, sourceEn,
       QStringLiteral("===SEG 6 (30:00)===\n") + call.markerText(sourceEn)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingSource::format(c.segment, c.language), c.expected);
  }
}

// Three line feeds stand between the end of one body and the next header, and nothing follows the
// last block.
TEST(BriefingSource, JoinSeparatesBlocksByOneBlankLine) {
  EXPECT_EQ(BriefingSource::join({}, sourceZh), QString());
  const QList<BriefingSourceSegment> segments{
      speech(0, 0, 1000, std::nullopt, QStringLiteral("a")),
      speech(1, 1000, 2000, std::nullopt, QStringLiteral("b"))};
  EXPECT_EQ(BriefingSource::join(segments, sourceZh),
            QStringLiteral("===SEG 1 (00:00-00:01)===\na\n\n===SEG 2 (00:01-00:02)===\nb"));
}

// The segment-list hash renders in zhHans whatever the job's language; hashing the english
// rendering would give another value once a header shows "Me" for "我".
TEST(BriefingSource, SourceHashIsTheHashOfTheChineseRendering) {
  // The speaker 我 and the missing range both render differently in the two languages, which the
  // inequality below needs in order to mean anything.
  const QList<BriefingSourceSegment> segments{
      speech(0, 0, 5000, QStringLiteral("我"), QStringLiteral("你好")),
      {1, 5000, 9000, std::nullopt, {}, true, std::nullopt}};
  const QString hash = BriefingSource::sourceHash(segments);
  EXPECT_EQ(hash, stableHash(BriefingSource::join(segments, sourceZh)));
  EXPECT_NE(hash, stableHash(BriefingSource::join(segments, sourceEn)));
  // An empty list still hashes to a fixed value, so a change to the hash function shows up here as
  // well.
  EXPECT_EQ(BriefingSource::sourceHash({}), QStringLiteral("cbf29ce484222325"));
}
