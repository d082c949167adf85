/*
 * Pins the three stored retention choices: their order, the exact text that reads back as each,
 * their day counts and their Chinese titles.
 */
#include "TovCore/Meeting/RetentionPolicy.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(RetentionPolicy, StoredTextDaysAndTitles) {
  ASSERT_EQ(allCases<RetentionPolicy>().size(), 3u);
  EXPECT_EQ(allCases<RetentionPolicy>()[0].value, RetentionPolicy::forever);
  EXPECT_EQ(allCases<RetentionPolicy>()[2].value, RetentionPolicy::days90);
  EXPECT_EQ(fromStored<RetentionPolicy>(u"days30"), RetentionPolicy::days30);
  // Reading is exact: other letter case, a bare number, an unlisted day count and empty text each
  // give nullopt instead of a default.
  for (const char16_t* text : {u"days60", u"Days30", u"FOREVER", u"30", u""})
    EXPECT_EQ(fromStored<RetentionPolicy>(text), std::nullopt) << QString::fromUtf16(text).toStdString();
  // Forever has no day count, so a caller must handle nullopt before doing date arithmetic.
  EXPECT_EQ(days(RetentionPolicy::forever), std::nullopt);
  EXPECT_EQ(days(RetentionPolicy::days30), 30);
  EXPECT_EQ(days(RetentionPolicy::days90), 90);
  EXPECT_EQ(title(RetentionPolicy::forever), QStringLiteral("永久"));
  EXPECT_EQ(title(RetentionPolicy::days30), QStringLiteral("30 天"));
  EXPECT_EQ(title(RetentionPolicy::days90), QStringLiteral("90 天"));
}
