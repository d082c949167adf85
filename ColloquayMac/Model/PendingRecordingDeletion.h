#pragma once

#include <QDateTime>
#include <QString>

namespace tov {

// A deletion of a meeting's audio awaiting the user's confirmation.
struct PendingRecordingDeletion {
  QString meetingID;
  QString title; // the meeting's title when the deletion was asked for
  QDateTime startedAt;

  friend bool operator==(const PendingRecordingDeletion&, const PendingRecordingDeletion&) = default;
};

} // namespace tov
