#include "TovEngine/Recording/BufferRouter.h"

#include "TovAudio/PcmBuffer.h"
#include "TovEngine/Recording/RecorderHub.h"

namespace tov {

BufferRouter::BufferRouter() = default;

BufferRouter::~BufferRouter() = default;

void BufferRouter::route(Track track, PcmBuffer buffer) {
  std::lock_guard lock(m_mutex);
  if (m_systemPaused)
    return;
  if (m_hub) {
    m_hub->append(track, std::move(buffer));
    return;
  }
  // Only the time it takes to create the meeting's row: the capture hands over nothing
  // before its recording begins.
  if (!m_holding)
    return;
  try {
    m_held.emplace_back(track, std::move(buffer));
  } catch (const std::bad_alloc&) {
    // The capture's thread must not throw; the recorder's lengths show what is missing.
  }
}

void BufferRouter::hold() {
  std::lock_guard lock(m_mutex);
  m_holding = true;
  // A recording that begins is not suspended: the system's pause of one that ended
  // suspended would drop what this one's capture hands over before its hub is there.
  m_systemPaused = false;
}

void BufferRouter::attach(std::shared_ptr<RecorderHub> hub) {
  std::lock_guard lock(m_mutex);
  m_hub = std::move(hub);
  m_systemPaused = false;
  m_holding = false;
  std::vector<std::pair<Track, PcmBuffer>> held = std::exchange(m_held, {});
  if (m_hub)
    for (auto& [track, buffer] : held)
      m_hub->append(track, std::move(buffer));
}

std::shared_ptr<RecorderHub> BufferRouter::detach() {
  std::lock_guard lock(m_mutex);
  m_holding = false;
  m_held.clear();
  return std::exchange(m_hub, nullptr);
}

bool BufferRouter::hasHub() const {
  std::lock_guard lock(m_mutex);
  return m_hub != nullptr;
}

void BufferRouter::setSystemPaused(bool paused) {
  std::lock_guard lock(m_mutex);
  m_systemPaused = paused;
}

bool BufferRouter::isSystemPaused() const {
  std::lock_guard lock(m_mutex);
  return m_systemPaused;
}

std::optional<std::int64_t> BufferRouter::recordedMs() const {
  std::shared_ptr<RecorderHub> hub;
  {
    std::lock_guard lock(m_mutex);
    hub = m_hub;
  }
  if (!hub)
    return std::nullopt;
  return hub->recordedMs();
}

} // namespace tov
