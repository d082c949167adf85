/*
 * Reduces the recording phase, the last recording seen and the sidebar's selection to one page and
 * the fields that page needs; fields of other pages keep their defaults. `identity` then turns
 * that outcome into the key of the page.
 */
#include "ColloquayMac/Shell/DetailRoute.h"

#include "TovEngine/Recording/RecordingPhase.h"

#include <algorithm>

namespace tov {

DetailRoute DetailRoute::route(const RecordingPhase& phase,
                               const std::optional<ActiveRecordingInfo>& activeRecording,
                               bool showingNewRecording, const QSet<SidebarItem>& selection) {
  DetailRoute result;
  if (phase.kind == RecordingPhase::Kind::recording) {
    result.page = Page::recording;
    result.recording = {phase.meetingID, phase.mode, phase.startedAt};
    return result;
  }
  // A stopping phase with no recording seen before it falls through to the selection rules below.
  if (phase.kind == RecordingPhase::Kind::stopping && activeRecording) {
    result.page = Page::recording;
    result.recording = *activeRecording;
    result.isStopping = true;
    return result;
  }
  QStringList meetings;
  for (const SidebarItem& item : selection)
    if (const auto id = item.meetingID())
      meetings << *id;
  // A QSet has no stable order, so without sorting the same selection could give two unequal
  // routes.
  std::sort(meetings.begin(), meetings.end());
  if (!showingNewRecording && meetings.size() >= 2) {
    result.page = Page::multiSelection;
    result.meetingIDs = meetings;
    return result;
  }
  // Two library sections, or one meeting together with one section, also end here, on the default
  // newRecording page.
  if (showingNewRecording || selection.size() != 1)
    return result;
  const SidebarItem& only = *selection.begin();
  if (const auto id = only.meetingID()) {
    result.page = Page::meeting;
    result.meetingID = *id;
  } else {
    result.page = Page::library;
    result.projectID = only.projectID().value_or(QString());
    result.libraryKind = only.libraryKind().value_or(LibraryKind::people);
  }
  return result;
}

QString DetailRoute::identity() const {
  switch (page) {
  case Page::recording:
    return QStringLiteral("recording-") + recording.meetingID;
  case Page::multiSelection:
    return QStringLiteral("multi");
  case Page::newRecording:
    return QStringLiteral("new");
  case Page::meeting:
    return meetingID;
  case Page::library:
    return projectID + u'-' + toStored(libraryKind);
  }
  return {};
}

} // namespace tov
