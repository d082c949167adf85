/*
 * Tells which tracks a capture mode uses, computes the data rate of an audio format and converts
 * the format to and from JSON.
 */
#include "TovCore/Meeting/MeetingTypes.h"

namespace tov {

QList<Track> tracks(CaptureMode mode) {
  switch (mode) {
  case CaptureMode::micOnly:
    return {Track::mic};
  case CaptureMode::micAndSystem:
    return {Track::mic, Track::system};
  }
  return {};
}

bool capturesSystemAudio(CaptureMode mode) {
  switch (mode) {
  case CaptureMode::micOnly:
    return false;
  case CaptureMode::micAndSystem:
    return true;
  }
  return false;
}

double AudioFormatSpec::bytesPerSecond() const {
  // The integer division runs first, so 12 bits count as 1 byte. 16 kHz mono at 16 bits gives
  // 16000 * 1 * 2 = 32000 bytes per second.
  return sampleRate * static_cast<double>(channelCount) * static_cast<double>(bitsPerSample / 8);
}

void to_json(json::Json& j, const AudioFormatSpec& format) {
  j = json::Json{{"sampleRate", format.sampleRate},
                 {"channelCount", format.channelCount},
                 {"bitsPerSample", format.bitsPerSample}};
}

void to_json(json::OrderedJson& j, const AudioFormatSpec& format) {
  j = json::OrderedJson{{"sampleRate", format.sampleRate},
                        {"channelCount", format.channelCount},
                        {"bitsPerSample", format.bitsPerSample}};
}

// The fields are assigned one by one, so when a later key fails, the earlier fields have already
// changed.
void from_json(const json::Json& j, AudioFormatSpec& format) {
  format.sampleRate = json::requiredField<double>(j, "sampleRate");
  format.channelCount = json::requiredField<std::int64_t>(j, "channelCount");
  format.bitsPerSample = json::requiredField<std::int64_t>(j, "bitsPerSample");
}

} // namespace tov
