#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <QString>

namespace tov {

// What a recording starts a meeting with (AppDatabase::createMeeting). Fields are named so
// that the two switches cannot be swapped unnoticed:
//   database.createMeeting({.title = title, .captureMode = mode, .providerConfigID = configID,
//                           .outlineEnabled = true, .projectID = projectID,
//                           .useLibrary = false}, now);
struct MeetingDraft {
  QString title; // stored as given, not trimmed
  CaptureMode captureMode = CaptureMode::micOnly;
  QString providerConfigID; // the speech-to-text configuration
  bool outlineEnabled = false;
  QString projectID; // a missing or deleted project gives the system project
  bool useLibrary = false;

  friend bool operator==(const MeetingDraft&, const MeetingDraft&) = default;
};

} // namespace tov
