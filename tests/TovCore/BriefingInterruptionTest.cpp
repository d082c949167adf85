/*
 * Pins down the exact marker text that notes show where a recording stopped, in Chinese and in
 * English. Four helpers rebuild the gap and pause sentences around a given number, and a table
 * then checks both ways of asking for the text against them. The reason alone picks the wording:
 * only a string equal to manualPauseReason() gives the pause sentence, and anything else is quoted
 * in the gap sentence.
 */
#include "TovCore/Notes/BriefingInterruption.h"
#include "TovCore/LLM/OutputLanguage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tov;

namespace {

constexpr auto zh = ResolvedOutputLanguage::zhHans;
constexpr auto en = ResolvedOutputLanguage::english;

// The number comes in as text, so the expected sentence never goes through the rounding that is
// being tested.
QString zhGap(const char* n, const QString& reason) {
  return QStringLiteral("_[录音在此中断约 ") + QString::fromUtf8(n) + QStringLiteral(" 秒（") + reason +
         QStringLiteral("），这段时间的讨论没有录下；纪要如涉及请注明录音缺口，不要推测或补写。]_");
}
QString zhPause(const char* n) {
  return QStringLiteral("_[录音在此手动暂停约 ") + QString::fromUtf8(n) +
         QStringLiteral(" 秒，这段时间没有录音；纪要不要把暂停前后的内容当作连续发言，也不要推测暂停期间的内容。]_");
}
// The reason is inserted untranslated, and the brackets stay even when it is empty, giving
// "seconds ()".
QString enGap(const char* n, const QString& reason) {
  return QStringLiteral("_[Recording was interrupted here for ~") + QString::fromUtf8(n) +
         QStringLiteral(" seconds (") + reason +
         QStringLiteral(") with no audio captured; note this gap if relevant and do not speculate "
                        "or fabricate missing discussion.]_");
}
QString enPause(const char* n) {
  return QStringLiteral("_[Recording was paused manually here for ~") + QString::fromUtf8(n) +
         QStringLiteral(" seconds with no audio captured; do not treat speech before and after "
                        "the pause as continuous, and do not speculate about what occurred "
                        "during the pause.]_");
}

} // namespace

TEST(BriefingInterruption, MarkerTextPicksWordingAndRoundsHalvesAwayFromZero) {
  const QString pause = BriefingInterruption::manualPauseReason();
  struct Case {
    const char* name;
    ResolvedOutputLanguage language;
    QString reason;
    double seconds;
    QString expected;
  };
  // Rounding is to whole seconds with halves away from zero: 12.5 gives 13 and -0.5 gives -1,
  // while 2.49 gives 2. Infinity and -1e300 end at the nearest 64-bit limit.
  const Case cases[] = {
      {"call, 12.5 s", zh, QStringLiteral("来电"), 12.5, zhGap("13", QStringLiteral("来电"))},
      {"call, english keeps Chinese reason", en, QStringLiteral("来电"), 12.5,
       enGap("13", QStringLiteral("来电"))},
      {"pause, 59.5 s", zh, pause, 59.5, zhPause("60")},
      {"pause, english", en, pause, 59.5, enPause("60")},
      {"0.4 s", zh, QStringLiteral("来电"), 0.4, zhGap("0", QStringLiteral("来电"))},
      {"2.49 s", en, pause, 2.49, enPause("2")},
      {"-0.5 s", en, pause, -0.5, enPause("-1")},
      {"no grouping", zh, pause, 123456.0, zhPause("123456")},
      {"trailing space is not a pause", zh, pause + u' ', 3, zhGap("3", pause + u' ')},
      {"empty reason", en, QString(), 3, enGap("3", QString())},
      {"empty reason, zhHans", zh, QString(), 3, zhGap("3", QString())},
      // Not a finite duration: nothing undefined, a number is still written.
      {"NaN", zh, QStringLiteral("来电"), std::nan(""), zhGap("0", QStringLiteral("来电"))},
      {"infinity", en, pause, std::numeric_limits<double>::infinity(),
       enPause("9223372036854775807")},
      {"beyond 64 bits", en, pause, -1e300, enPause("-9223372036854775808")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingInterruption::markerText(c.language, c.reason, c.seconds), c.expected);
    // The member form takes seconds and reason from the object, so it must agree with the static
    // call for the same values.
    EXPECT_EQ((BriefingInterruption{c.seconds, c.reason}.markerText(c.language)), c.expected);
  }
}
