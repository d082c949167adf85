#pragma once

namespace tov {

// What the player can offer for the selected meeting.
enum class MeetingAudioState {
  none,      // no such meeting, still recording, or never had audio
  available, // a full track is on disk and was handed to the player
  purged,    // the audio existed and was deleted
};

} // namespace tov
