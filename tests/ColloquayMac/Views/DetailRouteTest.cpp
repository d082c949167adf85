/*
 * Feeds DetailRoute::route a table of recording phases, active recordings, form flags and
 * selections, and compares the page and identity string that come back. Two further calls check
 * what the table has no column for: the meeting ids of a multi-selection, and the stopping flag
 * with the recording it belongs to. The cases share only the constants built before the table, so
 * their order does not matter.
 */
#include "ColloquayMac/Shell/DetailRoute.h"
#include "TovEngine/Recording/RecordingPhase.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using Page = DetailRoute::Page;

struct RouteCase {
  const char* name;
  RecordingPhase phase;
  // Stands beside the phase because stopping() takes no id: "recording-REC" can then come only
  // from here, and with no value the route falls through to the selection.
  std::optional<ActiveRecordingInfo> active;
  bool showingNewRecording;
  QSet<SidebarItem> selection;
  Page page;
  QString identity;
};

// The detail column's page by precedence: recording, multi-selection, the asked-for form,
// the one selected item, else the form.
TEST(DetailRoute, picksThePageByPrecedence) {
  const QDateTime start(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC);
  const ActiveRecordingInfo seen{QStringLiteral("REC"), CaptureMode::micAndSystem, start};
  const auto meeting = [](const char* id) { return SidebarItem::meeting(QString::fromLatin1(id)); };
  const SidebarItem todos = SidebarItem::library(QStringLiteral("P1"), LibraryKind::todos);
  const RecordingPhase recording =
      RecordingPhase::recording(QStringLiteral("REC"), CaptureMode::micAndSystem, start);
  // Only meetings count towards a multi-selection. M1 with the section is two items but one
  // meeting, so it gives the form; M1, M2 and the section give the multi-selection page.
  const QList<RouteCase> cases{
      {"nothing selected", RecordingPhase::idle(), {}, false, {}, Page::newRecording, "new"},
      {"one meeting", RecordingPhase::idle(), {}, false, {meeting("M1")}, Page::meeting, "M1"},
      {"one library section", RecordingPhase::idle(), {}, false, {todos}, Page::library, "P1-todos"},
      {"form asked for over a meeting", RecordingPhase::idle(), {}, true, {meeting("M1")}, Page::newRecording, "new"},
      {"two meetings", RecordingPhase::idle(), {}, false, {meeting("M2"), meeting("M1")}, Page::multiSelection, "multi"},
      {"form asked for over two meetings", RecordingPhase::idle(), {}, true, {meeting("M2"), meeting("M1")}, Page::newRecording, "new"},
      {"a meeting and a section", RecordingPhase::idle(), {}, false, {meeting("M1"), todos}, Page::newRecording, "new"},
      {"two meetings and a section", RecordingPhase::idle(), {}, false, {meeting("M1"), meeting("M2"), todos}, Page::multiSelection, "multi"},
      {"monitoring levels", RecordingPhase::monitoring(CaptureMode::micOnly), {}, false, {meeting("M1")}, Page::meeting, "M1"},
      {"recording over any selection", recording, {}, false, {meeting("M1")}, Page::recording, "recording-REC"},
      {"recording over the asked-for form", recording, {}, true, {}, Page::recording, "recording-REC"},
      {"stopping a recording seen start", RecordingPhase::stopping(), seen, false, {meeting("M1")}, Page::recording, "recording-REC"},
      {"stopping one not seen start", RecordingPhase::stopping(), std::nullopt, false, {meeting("M1")}, Page::meeting, "M1"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DetailRoute route = DetailRoute::route(c.phase, c.active, c.showingNewRecording, c.selection);
    EXPECT_EQ(route.page, c.page);
    EXPECT_EQ(route.identity(), c.identity);
  }
  const DetailRoute multi = DetailRoute::route(RecordingPhase::idle(), {}, false,
                                               {meeting("M2"), meeting("M1"), todos});
  // The selection is a set without order, so the ids must come out sorted and without the section:
  // M2, M1 and the section become M1, M2.
  EXPECT_EQ(multi.meetingIDs, (QStringList{QStringLiteral("M1"), QStringLiteral("M2")}));
  const DetailRoute stopping = DetailRoute::route(RecordingPhase::stopping(), seen, false, {});
  EXPECT_TRUE(stopping.isStopping);
  EXPECT_EQ(stopping.recording, seen);
}

} // namespace
} // namespace tov
