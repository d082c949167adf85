// What a drop on a sidebar project means: files to import (local files only, in drop order,
// winning over meetings), a meeting to move (the first one, when it lies elsewhere), or
// nothing.

#include "ColloquayMac/Model/SidebarDrop.h"
#include "TovStore/Records/MeetingRecord.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

// Runs a table of drops through SidebarDrop::classify, with project A as the target and the same
// two known meetings, M-A in A and M-B in B, and compares the whole action returned. A dropped
// meeting carries just its id, so its project has to come from these records, which set nothing
// else.
MeetingRecord meetingIn(const QString& id, const QString& projectID) {
  MeetingRecord meeting{};
  meeting.id = id;
  meeting.projectID = projectID;
  return meeting;
}

TEST(SidebarDrop, DropsAreClassifiedByWhatTheyCarry) {
  // Sorted by path these three would come out as three, two, 一, so a result that was sorted
  // instead of kept in drop order fails.
  const QUrl first = QUrl::fromLocalFile(QStringLiteral("/home/u/一.m4a"));
  const QUrl second = QUrl::fromLocalFile(QStringLiteral("/home/u/two.mp3"));
  const QUrl third = QUrl::fromLocalFile(QStringLiteral("/home/u/three.wav"));
  const QUrl link(QStringLiteral("https://example.com/talk.mp3"));
  const QList<MeetingRecord> meetings{meetingIn(QStringLiteral("M-A"), QStringLiteral("A")),
                                      meetingIn(QStringLiteral("M-B"), QStringLiteral("B"))};
  using Item = SidebarDropItem;
  struct Case {
    const char* name;
    QList<SidebarDropItem> items;
    SidebarDropAction expected;
  };
  // Expected values give the files, then the meeting id; {} is neither. With M-A before M-B the
  // result is {}: the first meeting settles it, and M-B is not tried instead.
  const Case cases[] = {
      {"three files in drop order",
       {Item::file(first), Item::file(second), Item::file(third)},
       {{first, second, third}, std::nullopt}},
      {"a web link alone", {Item::file(link)}, {}},
      {"a web link beside a file", {Item::file(link), Item::file(first)}, {{first}, std::nullopt}},
      {"a file and a meeting", {Item::meeting(QStringLiteral("M-B")), Item::file(first)},
       {{first}, std::nullopt}},
      {"a meeting already in the project", {Item::meeting(QStringLiteral("M-A"))}, {}},
      {"a meeting of another project", {Item::meeting(QStringLiteral("M-B"))},
       {{}, QStringLiteral("M-B")}},
      {"an unknown meeting or plain text", {Item::meeting(QStringLiteral("hello"))}, {}},
      {"several meetings: the first decides",
       {Item::meeting(QStringLiteral("M-B")), Item::meeting(QStringLiteral("M-A"))},
       {{}, QStringLiteral("M-B")}},
      {"several meetings, the first already there",
       {Item::meeting(QStringLiteral("M-A")), Item::meeting(QStringLiteral("M-B"))}, {}},
      {"an empty drop", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SidebarDropAction action = SidebarDrop::classify(c.items, QStringLiteral("A"), meetings);
    EXPECT_EQ(action, c.expected);
    // Acceptance follows from the expected action: one file or a meeting id makes it true, {}
    // false.
    EXPECT_EQ(action.isAccepted(), !c.expected.files.isEmpty() || c.expected.meetingID.has_value());
  }
}

} // namespace
} // namespace tov
