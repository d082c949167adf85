#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace tov {

// One chunk WAV file of an imported meeting (all on the microphone track).
struct ImportedChunkDraft {
  std::int64_t index = 0;   // within the track, from 0
  std::int64_t startMs = 0; // from the start of the meeting
  std::int64_t endMs = 0;
  QString relativePath; // from the application's data folder

  friend bool operator==(const ImportedChunkDraft&, const ImportedChunkDraft&) = default;
};

// What the import service decoded from a file and hands to
// AppDatabase::createImportedMeeting.
struct ImportedMeetingDraft {
  QString title; // from the file's name
  QDateTime startedAt;
  std::int64_t durationMs = 0; // of the decoded audio
  QString providerConfigID;    // the speech-to-text configuration
  bool outlineEnabled = false;
  QString projectID; // a missing or deleted project gives the system project
  bool useLibrary = false;
  QString recordingRelativePath; // the full track, from the application's data folder
  double sampleRate = 0;         // Hz, of the full track
  std::int64_t channelCount = 0;
  QList<ImportedChunkDraft> chunks; // stored in this order

  friend bool operator==(const ImportedMeetingDraft&, const ImportedMeetingDraft&) = default;
};

} // namespace tov
