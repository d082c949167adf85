#pragma once

#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// The rows of one meeting's audio and transcript: the meeting, the full-length file of each
// track, the short chunk files that are transcribed, and the transcript segments.
namespace tov {

struct MeetingRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString title;
  QDateTime startedAt;
  std::optional<QDateTime> endedAt;  // absent while recording
  CaptureMode captureMode;
  MeetingStatus status;
  QString providerConfigID;  // the speech-to-text configuration
  bool outlineEnabled;
  QString projectID;
  bool useLibrary;  // the project's vocabulary serves this meeting
  MeetingSource source;
  MeetingTitleSource titleSource;

  static constexpr const char* table = "meeting";
  static constexpr auto fields() {
    using R = MeetingRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"title", &R::title}, Field{"startedAt", &R::startedAt},
                   Field{"endedAt", &R::endedAt}, Field{"captureMode", &R::captureMode},
                   Field{"status", &R::status}, Field{"providerConfigID", &R::providerConfigID},
                   Field{"outlineEnabled", &R::outlineEnabled}, Field{"projectID", &R::projectID},
                   Field{"useLibrary", &R::useLibrary}, Field{"source", &R::source},
                   Field{"titleSource", &R::titleSource}});
  }
  friend bool operator==(const MeetingRecord&, const MeetingRecord&) = default;
};

struct RecordingRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString meetingID;
  Track track;
  QString relativePath;  // of the full-track file, from the application's data folder
  double sampleRate;     // Hz, of the audio as it arrives
  std::int64_t channelCount;
  std::optional<std::int64_t> durationMs;  // set for imports only
  std::optional<QDateTime> purgedAt;       // when the clean-up deleted the file

  static constexpr const char* table = "recording";
  static constexpr auto fields() {
    using R = RecordingRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"meetingID", &R::meetingID}, Field{"track", &R::track},
                   Field{"relativePath", &R::relativePath}, Field{"sampleRate", &R::sampleRate},
                   Field{"channelCount", &R::channelCount}, Field{"durationMs", &R::durationMs},
                   Field{"purgedAt", &R::purgedAt}});
  }
  friend bool operator==(const RecordingRecord&, const RecordingRecord&) = default;
};

struct AudioChunkRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString meetingID;
  QString recordingID;  // the recording of the same track
  Track track;
  std::int64_t index;    // within the track, from 0; the column name is an SQL keyword
  std::int64_t startMs;  // from the start of the meeting's audio
  std::int64_t endMs;
  QString relativePath;  // of the chunk's WAV file, from the application's data folder
  ChunkStatus status;
  std::int64_t attempts;  // failed transcription attempts
  std::optional<ProviderErrorCategory> lastErrorCategory;
  std::optional<QString> lastErrorMessage;
  std::optional<QDateTime> audioDeletedAt;

  // The chunk's length: (endMs - startMs) / 1000.
  [[nodiscard]] double durationSeconds() const {
    return static_cast<double>(endMs - startMs) / 1000.0;
  }

  static constexpr const char* table = "audioChunk";
  static constexpr auto fields() {
    using R = AudioChunkRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"meetingID", &R::meetingID},
                                     Field{"recordingID", &R::recordingID},
                                     Field{"track", &R::track}, Field{"index", &R::index},
                                     Field{"startMs", &R::startMs}, Field{"endMs", &R::endMs},
                                     Field{"relativePath", &R::relativePath},
                                     Field{"status", &R::status}, Field{"attempts", &R::attempts},
                                     Field{"lastErrorCategory", &R::lastErrorCategory},
                                     Field{"lastErrorMessage", &R::lastErrorMessage},
                                     Field{"audioDeletedAt", &R::audioDeletedAt}});
  }
  friend bool operator==(const AudioChunkRecord&, const AudioChunkRecord&) = default;
};

struct SegmentRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString meetingID;
  QString chunkID;  // the chunk it was transcribed from
  Track track;
  std::optional<QString> speakerLabel;  // "我" or "对方" in a microphone-and-system meeting
  std::int64_t startMs;
  std::int64_t endMs;
  QString text;     // trimmed, corrected; renames and corrections rewrite it
  QString rawText;  // as the speech-to-text service returned it; never changed

  static constexpr const char* table = "segment";
  static constexpr auto fields() {
    using R = SegmentRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"meetingID", &R::meetingID},
                                     Field{"chunkID", &R::chunkID}, Field{"track", &R::track},
                                     Field{"speakerLabel", &R::speakerLabel},
                                     Field{"startMs", &R::startMs}, Field{"endMs", &R::endMs},
                                     Field{"text", &R::text}, Field{"rawText", &R::rawText}});
  }
  friend bool operator==(const SegmentRecord&, const SegmentRecord&) = default;
};

} // namespace tov
