// The privacy consent as the user defaults keep it across starts, and the gate it opens.

#include "TovEngine/ConsentStore.h"
#include "TovEngine/OnboardingGate.h"
#include "tests/TovEngine/ConfigTestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

const QDateTime acceptedAt = QDateTime::fromString(QStringLiteral("2026-03-07T09:05:03.250Z"), Qt::ISODateWithMs);

// Whatever the two keys hold after a restart: what load gives and whether the gate opens.
TEST(ConsentStore, LoadsOnlyAVersionWithADate) {
  struct Case {
    const char* name;
    QVariant version;  // invalid: key absent
    QVariant date;
    std::optional<ConsentStore::Consent> expected;
    bool consented;
  };
  const QList<Case> cases{
      {"version 1 with a date", 1, acceptedAt, ConsentStore::Consent{1, acceptedAt}, true},
      {"version 2 with a date", 2, acceptedAt, ConsentStore::Consent{2, acceptedAt}, true},
      {"version 0", 0, acceptedAt, ConsentStore::Consent{0, acceptedAt}, false},
      {"negative version", -3, acceptedAt, ConsentStore::Consent{-3, acceptedAt}, false},
      {"numeric text", QStringLiteral("4"), acceptedAt, ConsentStore::Consent{4, acceptedAt}, true},
      {"text that is no number", QStringLiteral("yes"), acceptedAt, ConsentStore::Consent{0, acceptedAt}, false},
      {"no date", 1, QVariant(), std::nullopt, false},
      {"a date key holding text", 1, QStringLiteral("2026-03-07"), std::nullopt, false},
      {"no version", QVariant(), acceptedAt, std::nullopt, false},
      {"nothing", QVariant(), QVariant(), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefaultsFile defaults;
    if (c.version.isValid())
      defaults.settings().setValue(ConsentStore::versionKey(), c.version);
    if (c.date.isValid())
      defaults.settings().setValue(ConsentStore::dateKey(), c.date);
    defaults.reopen();

    EXPECT_EQ(ConsentStore::load(defaults.settings()), c.expected);
    EXPECT_EQ(OnboardingGate::hasConsent(defaults.settings()), c.consented);
  }
}

// Finishing the onboarding records the current version; the consent survives a restart,
// and clearing it (to see the onboarding again) survives one too.
TEST(ConsentStore, RecordedConsentSurvivesARestartUntilCleared) {
  DefaultsFile defaults;
  EXPECT_FALSE(OnboardingGate::hasConsent(defaults.settings()));

  ConsentStore::record(OnboardingGate::currentConsentVersion, acceptedAt, defaults.settings());
  defaults.reopen();
  EXPECT_EQ(ConsentStore::load(defaults.settings()), (ConsentStore::Consent{1, acceptedAt}));
  EXPECT_TRUE(OnboardingGate::hasConsent(defaults.settings()));

  ConsentStore::clear(defaults.settings());
  defaults.reopen();
  EXPECT_EQ(ConsentStore::load(defaults.settings()), std::nullopt);
  EXPECT_FALSE(defaults.settings().contains(ConsentStore::versionKey()));
  EXPECT_FALSE(defaults.settings().contains(ConsentStore::dateKey()));
  EXPECT_FALSE(OnboardingGate::hasConsent(defaults.settings()));
}

TEST(OnboardingGate, NeedsOnboardingWithoutAPositiveVersion) {
  EXPECT_TRUE(OnboardingGate::needsOnboarding(std::nullopt));
  EXPECT_TRUE(OnboardingGate::needsOnboarding(0));
  EXPECT_TRUE(OnboardingGate::needsOnboarding(-1));
  EXPECT_FALSE(OnboardingGate::needsOnboarding(1));
  EXPECT_FALSE(OnboardingGate::needsOnboarding(7));
}

} // namespace
} // namespace tov
