/*
 * Checks how seconds of pending audio are graded into a backlog level, and how a level is written
 * to and read from its stored name. A threshold belongs to the level it opens: 599.9 is normal and
 * 600 already warning.
 */
#include "TovCore/Meeting/BacklogPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tov;

TEST(BacklogPolicy, GradesPendingAudioAtInclusiveThresholds) {
  struct Case {
    const char* name;
    double pendingSeconds;
    BacklogLevel expected;
  };
  // Infinity grades as critical, while NaN, which compares false with every threshold, is expected
  // to be normal.
  const Case cases[] = {
      {"nothing pending", 0, BacklogLevel::normal},
      {"just under warning", 599.9, BacklogLevel::normal},
      {"warning threshold", 600, BacklogLevel::warning},
      {"just under critical", 1799.999, BacklogLevel::warning},
      {"critical threshold", 1800, BacklogLevel::critical},
      {"far behind", 1e9, BacklogLevel::critical},
      {"infinite", std::numeric_limits<double>::infinity(), BacklogLevel::critical},
      {"not a number", std::nan(""), BacklogLevel::normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BacklogPolicy::level(c.pendingSeconds), c.expected);
  }
  EXPECT_EQ(toStored(BacklogLevel::critical), QStringLiteral("critical"));
  EXPECT_EQ(fromStored<BacklogLevel>(u"warning"), BacklogLevel::warning);
  // Stored names are matched by exact case, and an unknown one gives no level.
  EXPECT_EQ(fromStored<BacklogLevel>(u"Warning"), std::nullopt);
}
