#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <chrono>
#include <map>

namespace tov {

// Limits level updates per track to one per interval. A value; each capture keeps its own
// and uses it on its own thread only.
class LevelThrottle {
public:
  using Seconds = std::chrono::duration<double>;

  explicit LevelThrottle(Seconds interval) : m_interval(interval) {}

  // `now` is in the caller's clock (the captures use seconds since boot). The first update
  // of a track passes; a later one passes once a whole interval has gone by since the last
  // one that passed. Tracks are limited independently.
  [[nodiscard]] bool shouldEmit(Track track, Seconds now);

  [[nodiscard]] Seconds interval() const { return m_interval; }

private:
  Seconds m_interval;
  std::map<Track, Seconds> m_last;
};

} // namespace tov
