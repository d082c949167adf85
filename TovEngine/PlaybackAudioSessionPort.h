#pragma once

namespace tov {

// Prepares the system's audio session around playback: activate() before audio starts
// (may throw tov::Error, which stops the start), deactivate() when it stops. Main thread.
class PlaybackAudioSessionPort {
public:
  virtual ~PlaybackAudioSessionPort() = default;
  virtual void activate() = 0;
  virtual void deactivate() = 0;
};

// The desktop has no audio session to prepare.
class NoopPlaybackAudioSessionPort final : public PlaybackAudioSessionPort {
public:
  void activate() override {}
  void deactivate() override {}
};

} // namespace tov
