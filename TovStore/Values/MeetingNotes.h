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
  std::optional<StoredBriefingJob> latestJob;  // the newest live job, with its parts
  QList<NoteVersionRecord> versions;           // live versions, newest first

  // The first listed version marked current, if any.
  [[nodiscard]] std::optional<NoteVersionRecord> currentVersion() const;

  friend bool operator==(const MeetingNotes&, const MeetingNotes&) = default;
};

// What the meeting list shows of a meeting's notes.
enum class NoteBadge {
  generating,  // the newest live job is pending or running
  ready,       // a live version exists and no job is under way
  partial,     // the newest live job ended without leaving any live version
};

// Badges by meeting id; a meeting without a badge has no key.
using NoteBadges = QMap<QString, NoteBadge>;

} // namespace tov
