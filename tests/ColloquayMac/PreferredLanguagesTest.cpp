#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/PreferredLanguages.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

// The shipped localizations that match the user's languages come first in the user's
// order; with no match the user's own list is the answer.
TEST(PreferredLanguages, MatchesShippedLocalizationsElseGivesTheUsersLanguages) {
  struct Case {
    const char* name;
    QStringList shipped;
    QStringList user;
    QStringList expected;
  };
  const Case cases[] = {
      {"mainland Chinese user", {"zh-Hans"}, {"zh-CN", "en-US"}, {"zh-Hans"}},
      {"Chinese second", {"zh-Hans"}, {"en-US", "zh-CN"}, {"zh-Hans"}},
      {"bare zh", {"zh-Hans"}, {"zh"}, {"zh-Hans"}},
      {"traditional script does not match", {"zh-Hans"}, {"zh-TW", "en-US"}, {"zh-TW", "en-US"}},
      {"no match", {"zh-Hans"}, {"de-DE", "fr-FR"}, {"de-DE", "fr-FR"}},
      {"user's order", {"zh-Hans", "en"}, {"en-GB", "zh-CN"}, {"en", "zh-Hans"}},
      {"nothing shipped", {}, {"fr"}, {"fr"}},
      {"no languages at all", {"zh-Hans"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preferredLanguages(c.shipped, c.user), c.expected);
  }
}

// What the prompt settings decide from it: a Simplified Chinese user gets the Chinese
// prompts, a Taiwanese or English one does not.
TEST(PreferredLanguages, DecidesSimplifiedChineseForTheUsersThatReadIt) {
  EXPECT_TRUE(prefersSimplifiedChinese(preferredLanguages(shippedLocalizations(), {"zh-CN"})));
  EXPECT_TRUE(prefersSimplifiedChinese(preferredLanguages(shippedLocalizations(), {"en-US", "zh-SG"})));
  EXPECT_FALSE(prefersSimplifiedChinese(preferredLanguages(shippedLocalizations(), {"zh-TW"})));
  EXPECT_FALSE(prefersSimplifiedChinese(preferredLanguages(shippedLocalizations(), {"en-US"})));
}

} // namespace
} // namespace tov
