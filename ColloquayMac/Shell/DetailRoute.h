#pragma once

#include "ColloquayMac/Model/LibraryKind.h"
#include "ColloquayMac/Model/SidebarItem.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tov {

struct RecordingPhase;

// The recording the main window last saw in the phase recording; kept through the phase
// stopping, which no longer carries it, so that its page stays while the recording stops.
struct ActiveRecordingInfo {
  QString meetingID;
  CaptureMode mode = CaptureMode::micOnly;
  QDateTime startedAt;

  friend bool operator==(const ActiveRecordingInfo&, const ActiveRecordingInfo&) = default;
};

// Which page the detail column of the main window shows. Two routes with the same
// `identity` are the same page: its view and state are kept; another identity builds a
// fresh page.
struct DetailRoute {
  enum class Page { recording, multiSelection, newRecording, meeting, library };

  Page page = Page::newRecording;
  ActiveRecordingInfo recording;  // recording
  bool isStopping = false;        // recording
  QStringList meetingIDs;         // multiSelection: sorted
  QString meetingID;              // meeting
  QString projectID;              // library
  LibraryKind libraryKind = LibraryKind::people;  // library

  // The first rule that holds: the recording (recording, or stopping with a recording seen
  // start); two or more selected meetings unless the new-recording form was asked for; the
  // new-recording form when asked for; the one selected meeting or library section; else
  // the new-recording form.
  [[nodiscard]] static DetailRoute route(const RecordingPhase& phase,
                                         const std::optional<ActiveRecordingInfo>& activeRecording,
                                         bool showingNewRecording,
                                         const QSet<SidebarItem>& selection);
  // "recording-<meeting>", "multi", "new", the meeting's id, or "<project>-<kind>". Within
  // one identity the recording page learns isStopping and the multi-selection page its
  // meetings through the page's properties of those names.
  [[nodiscard]] QString identity() const;

  friend bool operator==(const DetailRoute&, const DetailRoute&) = default;
};

} // namespace tov
