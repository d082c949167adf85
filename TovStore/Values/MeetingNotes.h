#pragma once

#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tov {

// One meeting's notes as the notes panel follows them, read in one transaction.
struct MeetingNotes {
  std::optional<StoredBriefingJob> latestJob;  // the newest alive job, with its parts
  QList<NoteVersionRecord> versions;           // alive versions, newest first

  // The first listed version marked current, if any.
  [[nodiscard]] std::optional<NoteVersionRecord> currentVersion() const;

  friend bool operator==(const MeetingNotes&, const MeetingNotes&) = default;
};

// What the meeting list shows of a meeting's notes.
enum class NoteBadge {
  generating,  // the newest alive job is pending or running
  ready,       // an alive version exists and no job is under way
  partial,     // the newest alive job ended without leaving any alive version
};

// Badges by meeting id; a meeting without a badge has no key.
using NoteBadges = QMap<QString, NoteBadge>;

} // namespace tov
