// The sidebar's two stored sets of project ids in the settings.

#include "ColloquayMac/Model/SidebarExpansion.h"
#include "ColloquayMac/Model/SettingsKeys.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace SidebarExpansion;

TEST(SidebarExpansion, DecodesLooselyAndEncodesSortedWithoutTrailingLineFeed) {
  EXPECT_EQ(decodeIDSet(QString()), QSet<QString>());
  EXPECT_EQ(decodeIDSet("\nB\n\nA\nB\n"), (QSet<QString>{"A", "B"}));
  EXPECT_EQ(encodeIDSet({}), QString());
  // Plain code-unit order: upper case before lower case, digits first.
  EXPECT_EQ(encodeIDSet({"b", "B", "10", "项目", "A"}), QString("10\nA\nB\nb\n项目"));
}

class SidebarExpansionSettings : public ::testing::Test {
protected:
  QTemporaryDir folder;
  QSettings settings{folder.filePath("Colloquay.conf"), QSettings::IniFormat};
  [[nodiscard]] QString stored(const QString& key) { return settings.value(key).toString(); }
};

// Nothing stored: projects open, libraries closed. Each change writes the whole set sorted.
TEST_F(SidebarExpansionSettings, CollapsingAndExpandingRewritesTheSortedSet) {
  EXPECT_TRUE(isProjectExpanded(settings, "A"));
  EXPECT_FALSE(isLibraryExpanded(settings, "A"));

  setProjectExpanded(settings, "B", false);
  setProjectExpanded(settings, "A", false);
  EXPECT_EQ(stored(SettingsKeys::collapsedProjects()), "A\nB");
  EXPECT_FALSE(isProjectExpanded(settings, "A"));
  setProjectExpanded(settings, "A", true);
  EXPECT_EQ(stored(SettingsKeys::collapsedProjects()), "B");
  setProjectExpanded(settings, "B", true);
  EXPECT_EQ(stored(SettingsKeys::collapsedProjects()), "");

  // A hand-edited value is normalised by the next change of any project.
  settings.setValue(SettingsKeys::collapsedProjects(), "\nC\n\nC\n");
  EXPECT_FALSE(isProjectExpanded(settings, "C"));
  setProjectExpanded(settings, "D", true);
  EXPECT_EQ(stored(SettingsKeys::collapsedProjects()), "C");

  // The library groups are a set of their own.
  setLibraryExpanded(settings, "C", true);
  EXPECT_TRUE(isLibraryExpanded(settings, "C"));
  EXPECT_FALSE(isLibraryExpanded(settings, "A"));
  EXPECT_EQ(stored(SettingsKeys::expandedLibraries()), "C");
  EXPECT_EQ(stored(SettingsKeys::collapsedProjects()), "C");
}

} // namespace
} // namespace tov
