// The small values the application model holds and the views exchange with it.

#include "ColloquayMac/Model/DetailFocus.h"
#include "ColloquayMac/Model/LibraryKind.h"
#include "ColloquayMac/Model/SidebarItem.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tov {
namespace {

TEST(LibraryKind, isBuiltOnlyFromItsExactStoredText) {
  struct Case {
    const char* text;
    std::optional<LibraryKind> expected;
  };
  const Case cases[] = {{"people", LibraryKind::people},   {"todos", LibraryKind::todos},
                        {"cards", LibraryKind::cards},     {"vocabulary", LibraryKind::vocabulary},
                        {"People", std::nullopt},          {"TODOS", std::nullopt},
                        {" cards", std::nullopt},          {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fromStored<LibraryKind>(QString::fromUtf8(c.text)), c.expected);
  }
  QStringList order;
  QStringList titles;
  for (const auto& c : allCases<LibraryKind>()) {
    order << toStored(c.value);
    titles << libraryKindTitle(c.value);
  }
  EXPECT_EQ(order, (QStringList{"people", "todos", "cards", "vocabulary"}));
  EXPECT_EQ(titles, (QStringList{"人员", "待办", "学习卡", "热词与纠错"}));
}

// A meeting and a library section with the same identifier text are different items.
TEST(SidebarItem, aMeetingAndALibrarySectionNeverCoincide) {
  const QSet<SidebarItem> selection{SidebarItem::meeting("A"),
                                    SidebarItem::library("A", LibraryKind::people),
                                    SidebarItem::library("A", LibraryKind::todos),
                                    SidebarItem::meeting("A")};
  EXPECT_EQ(selection.size(), 3);
  EXPECT_TRUE(selection.contains(SidebarItem::library("A", LibraryKind::todos)));
  EXPECT_FALSE(selection.contains(SidebarItem::library("B", LibraryKind::todos)));
  EXPECT_EQ(SidebarItem::library("A", LibraryKind::cards).meetingID(), std::nullopt);
  EXPECT_EQ(SidebarItem::meeting("A").projectID(), std::nullopt);
  EXPECT_EQ(SidebarItem::library("A", LibraryKind::cards).libraryKind(), LibraryKind::cards);
}

TEST(DetailFocus, aJumpMakesADifferentRequest) {
  const DetailFocus plain{"M1", DetailTab::transcript, std::nullopt};
  EXPECT_EQ(plain, (DetailFocus{"M1", DetailTab::transcript, std::nullopt}));
  EXPECT_NE(plain, (DetailFocus{"M1", DetailTab::transcript, 0}));
  EXPECT_NE(plain, (DetailFocus{"M1", DetailTab::notes, std::nullopt}));
}

} // namespace
} // namespace tov
