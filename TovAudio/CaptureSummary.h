#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <QStringList>

#include <cstdint>
#include <map>

namespace tov {

// What one capture run leaves behind. A track missing from a map counts as zero.
struct CaptureSummary {
  // Buffers received from the sound server; silence the capture inserts itself is not
  // counted.
  std::map<Track, std::int64_t> buffersReceived;
  // Buffers dropped because they could not be brought into the track's format.
  std::map<Track, std::int64_t> conversionFailures;
  // User-visible problem texts of the run, in the order they arose.
  QStringList errors;

  friend bool operator==(const CaptureSummary&, const CaptureSummary&) = default;
};

} // namespace tov
