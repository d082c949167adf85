#pragma once

#include "TovCore/Meeting/RetentionPolicy.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

// What the audio decisions look at, as the store reads it for one meeting.
struct MeetingAudioFacts {
  bool isRecording = false;      // status recording or finishing
  bool allChunksDone = false;    // every chunk that still has its file is transcribed
  bool hasCurrentNote = false;
  bool hasLiveRecording = false;  // a full-track recording not yet purged
  QDateTime startedAt;
  std::optional<QDateTime> endedAt;

  friend bool operator==(const MeetingAudioFacts&, const MeetingAudioFacts&) = default;
};

// Why a meeting's audio may not be deleted now.
enum class CleanupBlocker { recording, transcriptionIncomplete, noNotes, nothingToDelete };

// The fixed user text of a blocker.
[[nodiscard]] QString message(CleanupBlocker blocker);

struct CleanupPolicy {
  // The first reason that holds, in the order of CleanupBlocker; none when the audio may go.
  [[nodiscard]] static std::optional<CleanupBlocker> blocker(const MeetingAudioFacts& facts);

  // Whether `policy` asks for the audio to be deleted at `now`: only deletable audio, and
  // only once strictly more than the period's fixed seconds (30 or 90 times 86400) have
  // passed since the meeting ended (or started, when it has no end).
  [[nodiscard]] static bool isExpired(const MeetingAudioFacts& facts, RetentionPolicy policy,
                                      const QDateTime& now);
};

} // namespace tov
