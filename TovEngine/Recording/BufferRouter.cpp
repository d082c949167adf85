#include "TovEngine/Recording/BufferRouter.h"

#include "TovAudio/PcmBuffer.h"
#include "TovEngine/Recording/RecorderHub.h"

namespace tov {

void BufferRouter::route(Track track, PcmBuffer buffer) {
  std::lock_guard lock(m_mutex);
  if (m_manuallyPaused || m_systemPaused || !m_hub)
    return;
  m_hub->append(track, std::move(buffer));
}

void BufferRouter::attach(std::shared_ptr<RecorderHub> hub) {
  std::lock_guard lock(m_mutex);
  m_hub = std::move(hub);
  m_manuallyPaused = false;
  m_systemPaused = false;
}

std::shared_ptr<RecorderHub> BufferRouter::detach() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_hub, nullptr);
}

bool BufferRouter::hasHub() const {
  std::lock_guard lock(m_mutex);
  return m_hub != nullptr;
}

void BufferRouter::setManuallyPaused(bool paused) {
  std::lock_guard lock(m_mutex);
  m_manuallyPaused = paused;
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
