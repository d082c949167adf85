#pragma once

#include "TovCore/Support/StoredText.h"

#include <QList>

#include <cstdint>

namespace tov {

enum class Track { mic, system };
enum class CaptureMode { micOnly, micAndSystem };
enum class MeetingStatus { recording, finishing, completed, interrupted };
enum class MeetingSource { recording, import };
enum class ChunkStatus { pending, transcribing, done, failed };

template <>
struct StoredCases<Track> {
  static constexpr std::array cases{StoredCase{Track::mic, u"mic"},
                                    StoredCase{Track::system, u"system"}};
};
template <>
struct StoredCases<CaptureMode> {
  static constexpr std::array cases{StoredCase{CaptureMode::micOnly, u"micOnly"},
                                    StoredCase{CaptureMode::micAndSystem, u"micAndSystem"}};
};
template <>
struct StoredCases<MeetingStatus> {
  static constexpr std::array cases{StoredCase{MeetingStatus::recording, u"recording"},
                                    StoredCase{MeetingStatus::finishing, u"finishing"},
                                    StoredCase{MeetingStatus::completed, u"completed"},
                                    StoredCase{MeetingStatus::interrupted, u"interrupted"}};
};
template <>
struct StoredCases<MeetingSource> {
  static constexpr std::array cases{StoredCase{MeetingSource::recording, u"recording"},
                                    StoredCase{MeetingSource::import, u"import"}};
};
template <>
struct StoredCases<ChunkStatus> {
  static constexpr std::array cases{StoredCase{ChunkStatus::pending, u"pending"},
                                    StoredCase{ChunkStatus::transcribing, u"transcribing"},
                                    StoredCase{ChunkStatus::done, u"done"},
                                    StoredCase{ChunkStatus::failed, u"failed"}};
};

// The tracks a mode captures; the microphone always comes first.
[[nodiscard]] QList<Track> tracks(CaptureMode mode);
[[nodiscard]] bool capturesSystemAudio(CaptureMode mode);

// Interleaved PCM. Fields are named so that a rate and a channel count cannot be swapped.
struct AudioFormatSpec {
  double sampleRate = 0;           // Hz, per channel
  std::int64_t channelCount = 0;
  std::int64_t bitsPerSample = 0;  // of one sample of one channel

  // The upload format speech-to-text providers prefer: 16 kHz mono, 16 bits.
  static const AudioFormatSpec speech16kMono;

  // sampleRate x channelCount x (bitsPerSample / 8, rounded toward zero).
  [[nodiscard]] double bytesPerSecond() const;

  // A rate that is not a number never equals anything, itself included.
  friend bool operator==(const AudioFormatSpec&, const AudioFormatSpec&) = default;
};

inline constexpr AudioFormatSpec speech16kMonoFormat{16000.0, 1, 16};
inline const AudioFormatSpec AudioFormatSpec::speech16kMono = speech16kMonoFormat;

// JSON: {"sampleRate":…,"channelCount":…,"bitsPerSample":…}, all three keys required.
void to_json(json::Json& j, const AudioFormatSpec& format);
void to_json(json::OrderedJson& j, const AudioFormatSpec& format);
void from_json(const json::Json& j, AudioFormatSpec& format);

} // namespace tov
