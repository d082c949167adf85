#pragma once

#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/AudioFormat.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <QString>

#include <chrono>

namespace tov {

// Everything a TrackRecorder is made with, by name, so that its rates, counts and
// lengths cannot be passed in the wrong order.
struct TrackRecorderOptions {
  Track track = Track::mic;
  // The data root; every path of the recorder is relative to it.
  QString root;
  // Relative to the root: "meetings/" followed by the meeting identifier.
  QString meetingFolder;
  // Every appended buffer is in this format.
  AudioFormat inputFormat;
  int chunkChannelCount = 1;
  double chunkSampleRateHz = 16000;
  std::chrono::duration<double> chunkDuration = std::chrono::seconds(30);
  // 16 gives 16-bit chunk files, any other value 32-bit integer ones.
  int bitsPerSample = 16;
  bool writesFullTrack = true;
  FullTrackEncoding fullTrackEncoding = FullTrackEncoding::uncompressed;
  // Replaces the default creation of the full track's file (and of every AAC segment,
  // with the encoding aac) when set.
  AudioFileFactory fullTrackFileFactory;
};

} // namespace tov
