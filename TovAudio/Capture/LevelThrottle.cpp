/*
 * Limits updates by remembering when each track last passed.
 */
#include "TovAudio/Capture/LevelThrottle.h"

namespace tov {

bool LevelThrottle::shouldEmit(Track track, Seconds now) {
  const auto last = m_last.find(track);
  if (last != m_last.end() && now - last->second < m_interval)
    return false;
  // Refused calls never move this time; otherwise rapid calls could block forever.
  m_last[track] = now;
  return true;
}

} // namespace tov
