/*
 * Checks how facts in a source, called anchors, are found again in a generated note. Anchors are
 * identifiers, numbers and quoted terms picked from the source; source and output are then
 * compared in a normalized form, and the share of anchors found decides whether the note needs a
 * repair. The source may come as rendered text or as segments, and both routes have to give the
 * same anchors, so the markers that rendering adds must not count as content.
 */
#include "TovCore/Notes/GroundingAssessment.h"

#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/Text.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(GroundingAssessment, NormalizeDropsCaseSpaceAndIgnoredCharacters) {
  // The ignored set is pinned by its size, and the next check proves that each of its characters,
  // and white space up to the ideographic space, really vanishes.
  EXPECT_EQ(text::graphemeCount(GroundingAssessment::ignoredCharacters()), 35);
  EXPECT_EQ(GroundingAssessment::normalize(GroundingAssessment::ignoredCharacters() +
                                           QStringLiteral(" \t\r\n\u3000")),
            QString());
  struct Case {
    QString input;
    QString expected;
  };
  // Dropping the dot and the space makes "Node.js" and "node js" equal, while "node-js" stays
  // different because the hyphen survives.
  const Case cases[] = {
      {QStringLiteral("Node.js"), QStringLiteral("nodejs")},
      {QStringLiteral("node js"), QStringLiteral("nodejs")},
      {QStringLiteral("node-js"), QStringLiteral("node-js")},  // the hyphen is kept
      {QStringLiteral("“灰度 发布”（试点）"), QStringLiteral("灰度发布试点")},
      {QStringLiteral("300 万"), QStringLiteral("300万")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    EXPECT_EQ(GroundingAssessment::normalize(c.input), c.expected);
  }
}

TEST(GroundingAssessment, AnchorsAreIdentifiersThenNumbersThenQuotedTerms) {
  // The header and the "time:" line give nothing, not even their digits. A lone 5 is too weak to
  // be an anchor, but 15 counts by itself, and so does a 5 with a unit, as in "5 天" and "5个". The
  // second Node.js is not listed again, SEG12 is taken for a label, and the long quotation is left
  // out.
  const QString source = QStringLiteral(
      "===SEG 1 (00:00-00:30) 我===\n"
      "  time: 10:30 standup\n"
      "我们用 Node.js 重写 API，预算 300 万，“灰度发布”先做 5 天。\n"
      "版本 5 不算，15 算，5个 也算；Node.js 重复，SEG12 是标签。\n"
      "“这是一个超过二十八个字的很长很长很长很长很长很长的引用内容”不算。");
  // The order is by kind and not by position: "15" comes before "灰度发布" although the quotation
  // appears earlier in the text.
  EXPECT_EQ(GroundingAssessment::anchorsOf(source),
            (QStringList{QStringLiteral("Node.js"), QStringLiteral("API"), QStringLiteral("300 万"),
                         QStringLiteral("5 天"), QStringLiteral("15"), QStringLiteral("5个"),
                         QStringLiteral("灰度发布")}));
  EXPECT_EQ(GroundingAssessment::anchorsOf(QStringLiteral("===SEG 1 (00:00-00:30)===\n \n")),
            QStringList());
}

TEST(GroundingAssessment, AnchorListStopsAtEighty) {
  QStringList words;
  // Zero padding makes 100 different words of equal shape, w001 to w100, so the list is shortened
  // by the limit and not by removing duplicates. The first 80 in source order are kept.
  for (int i = 1; i <= 100; ++i)
    words.append(QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0')));
  const QStringList anchors = GroundingAssessment::anchorsOf(words.join(u' '));
  EXPECT_EQ(anchors, words.mid(0, 80));
}

// Marker paragraphs are the source's own wording: their words, the quoted "待补转写" and the
// clock digits must not become anchors a faithful note is then asked to repeat.
TEST(GroundingAssessment, MarkerBoilerplateGivesNoAnchors) {
  // Only the first entry has words of its own. The blank segment, the bare time range and the
  // interruptions, with their reasons and the durations 12.5 and 59.5, must leave no trace in the
  // anchors.
  const QList<BriefingSourceSegment> segments = BriefingSource::build(
      {{0, 30'000, QStringLiteral("我"), QStringLiteral("预算 300 万，API 要升级。")},
       {40'000, 95'000, std::nullopt, QStringLiteral(" \n")}},
      {{600'000, 630'000}},
      {{1'800'000, 12.5, QStringLiteral("来电")},
       {3'600'000, 59.5, BriefingInterruption::manualPauseReason()}});
  const QStringList expected{QStringLiteral("API"), QStringLiteral("300 万")};
  // The markers are worded per language, so each rendering has to be recognised; the segment form
  // is checked after the loop against the same list.
  for (const auto& language : allCases<ResolvedOutputLanguage>()) {
    SCOPED_TRACE(toStored(language.value).toStdString());
    EXPECT_EQ(GroundingAssessment::anchorsOf(BriefingSource::join(segments, language.value)),
              expected);
  }
  EXPECT_EQ(GroundingAssessment::anchorsOf(segments), expected);
  // An empty speech segment renders as a marker line too.
  const BriefingSourceSegment silent{0, 0, 1000, QStringLiteral("我"), QString(), false, {}};
  EXPECT_EQ(GroundingAssessment::anchorsOf(QList{silent}), QStringList());
}

TEST(GroundingAssessment, RepairNeedsFourAnchorsAndUnderAThirdMatched) {
  const QString four = QStringLiteral("Alpha Bravo Charlie Delta");
  struct Case {
    const char* name;
    QString source;
    QString output;
    std::int64_t matched;
    QStringList missing;
    double ratio;
    bool needsRepair;
  };
  // Both conditions are needed. None of three anchors found is no reason for a repair, because
  // three are too few to judge by; one of four gives 0.25, under a third, and is; two of four give
  // 0.5 and pass. A source without anchors has ratio 1, so even an empty output is not faulted. In
  // the last row "react-native" keeps its hyphen and so does not match ReactNative, which leaves 2
  // of 3.
  const Case cases[] = {
      {"three, none matched", QStringLiteral("Alpha Bravo Charlie"), QStringLiteral("无关"), 0,
       {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}, 0, false},
      {"four, one matched", four, QStringLiteral("提到了 bravo"), 1,
       {QStringLiteral("Alpha"), QStringLiteral("Charlie"), QStringLiteral("Delta")}, 0.25, true},
      {"four, two matched", four, QStringLiteral("ALPHA，delta。"), 2,
       {QStringLiteral("Bravo"), QStringLiteral("Charlie")}, 0.5, false},
      {"no anchors", QStringLiteral("好的。"), QString(), 0, {}, 1, false},
      {"spacing and punctuation", QStringLiteral("Node.js、Next.js 与 ReactNative"),
       QStringLiteral("node js / nextjs / react-native"), 2, {QStringLiteral("ReactNative")},
       2.0 / 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = GroundingAssessment::assess(c.source, c.output);
    EXPECT_EQ(result.matchedAnchors, c.matched);
    EXPECT_EQ(result.missingAnchors, c.missing);
    EXPECT_DOUBLE_EQ(result.ratio, c.ratio);
    EXPECT_EQ(result.needsRepair, c.needsRepair);
    // Every anchor is either matched or missing, so the two counts must add up to the whole list.
    EXPECT_EQ(result.anchors.size(), c.matched + c.missing.size());
  }
}

// The check of a part and its repair request must see the same anchors whatever language
// the window is rendered in.
TEST(GroundingAssessment, SegmentFormMatchesEitherRendering) {
  const QList<BriefingSourceSegment> segments = BriefingSource::build(
      {{0, 30'000, QStringLiteral("对方"), QStringLiteral("Kubernetes 部署，成本降低 30%。")},
       {30'000, 60'000, QStringLiteral("我"), QStringLiteral("那就“先试点”，下周二定稿。")}},
      {{60'000, 90'000}});
  const QString output = QStringLiteral("决定用 kubernetes 部署。");
  const auto bySegments = GroundingAssessment::assess(segments, output);
  EXPECT_EQ(bySegments.anchors, (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("30%"),
                                             QStringLiteral("先试点")}));
  for (const auto& language : allCases<ResolvedOutputLanguage>()) {
    SCOPED_TRACE(toStored(language.value).toStdString());
    // The whole assessment is compared, so the missing anchors and the ratio must agree too, not
    // just the anchor list.
    EXPECT_EQ(GroundingAssessment::assess(BriefingSource::join(segments, language.value), output),
              bySegments);
  }
}
