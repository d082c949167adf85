/*
 * Checks the value semantics of the export data: the content switches, and equality of meetings
 * and segments. Equality has to tell an absent optional from an empty one, yet accept different
 * spellings of the same title or instant. Tests build a value, copy and change it, and compare the
 * two.
 */
#include "ExportSamples.h"
#include "TovExport/ExportBundle.h"
#include "TovExport/ExportFile.h"

#include "support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace tov;
using namespace std::chrono_literals;
using tov::test::at;

TEST(ExportModel, PresetsAndDerivesContentSwitches) {
  EXPECT_EQ(ExportContent::standard(), (ExportContent{true, true, true, false}));
  EXPECT_NE(ExportContent::standard(), (ExportContent{true, true, true, true}));
  // Neither of the last two switches calls for a meeting file, while the second one alone does.
  EXPECT_FALSE((ExportContent{false, false, true, true}).writesMeetingFile());
  EXPECT_TRUE((ExportContent{false, true, false, false}).writesMeetingFile());
  for (int bits = 0; bits < 16; ++bits) {
    // The four low bits map to the four switches in order, so 0 to 15 covers every combination; 5,
    // for example, sets the first and third.
    const ExportContent content{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
    EXPECT_EQ(content.isEmpty(), bits == 0) << bits;
  }
  // Two of the three values are equal, so the set must collapse to two. That works only if equal
  // contents also hash alike.
  const QSet<ExportContent> distinct{ExportContent::standard(), ExportContent{true, true, true, false},
                                     ExportContent{}};
  EXPECT_EQ(distinct, (QSet<ExportContent>{ExportContent{}, ExportContent::standard()}));
}

TEST(ExportModel, ComparesMeetingsFieldByField) {
  ExportMeeting meeting =
      test::sampleMeeting(QStringLiteral("M"), QStringLiteral("Cafe\u0301"), at(2024, 5, 1, 9, 0));
  meeting.personIDs = {QStringLiteral("P1"), QStringLiteral("P2")};
  struct Case {
    const char* name;
    std::function<void(ExportMeeting&)> change;
    bool equal;
  };
  const Case cases[] = {
      {"audio flag", [](ExportMeeting& m) { m.hasAudio = true; }, false},
      {"empty versus absent notes", [](ExportMeeting& m) { m.noteBody = QString(); }, false},
      {"people order", [](ExportMeeting& m) { m.personIDs = {QStringLiteral("P2"), QStringLiteral("P1")}; },
       false},
      {"canonically equivalent title", [](ExportMeeting& m) { m.title = QStringLiteral("Caf\u00E9"); },
       true},
      {"same instant in another zone",
       [](ExportMeeting& m) { m.startedAt = m.startedAt.toTimeZone(test::utcPlus8()); }, true},
      {"segment speaker absent versus empty",
       [](ExportMeeting& m) { m.segments = {{0ms, QString(), QStringLiteral("x")}}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportMeeting changed = meeting;
    // Both sides get the same segment before the change runs, so a row's own edit is the only
    // difference. The speaker row then swaps the absent speaker for an empty one.
    changed.segments = {{0ms, std::nullopt, QStringLiteral("x")}};
    ExportMeeting base = meeting;
    base.segments = changed.segments;
    c.change(changed);
    EXPECT_EQ(changed == base, c.equal);
  }
}

TEST(ExportModel, ComparesSegmentsByPresenceOfTheSpeaker) {
  // An empty QString inside the optional still counts as a value, which makes it differ from
  // nullopt.
  const ExportSegment absent{1000ms, std::nullopt, QStringLiteral("x")};
  const ExportSegment empty{1000ms, QString(), QStringLiteral("x")};
  EXPECT_NE(absent, empty);
  EXPECT_EQ(absent, (ExportSegment{1000ms, std::nullopt, QStringLiteral("x")}));
}
