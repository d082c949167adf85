#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tov {

class PcmBuffer;
class RecorderHub;

// Hands the capture's buffers to the recording's hub, unless no recording is attached or
// the recording is paused by the user or suspended by the system.
//
// Threads: route() runs on the capture's threads, everything else on the main thread; one
// non-recursive lock guards the members, and route() holds it while the hub appends (lock
// order: router, then hub).
class BufferRouter {
public:
  BufferRouter() = default;
  BufferRouter(const BufferRouter&) = delete;
  BufferRouter& operator=(const BufferRouter&) = delete;

  void route(Track track, PcmBuffer buffer);
  // Replaces the hub (none detaches) and clears both pause flags.
  void attach(std::shared_ptr<RecorderHub> hub);
  // Takes the hub out; the router holds none afterwards.
  [[nodiscard]] std::shared_ptr<RecorderHub> detach();
  [[nodiscard]] bool hasHub() const;
  void setManuallyPaused(bool paused);
  void setSystemPaused(bool paused);
  [[nodiscard]] bool isSystemPaused() const;
  // None without a hub; otherwise the hub's length, read after the router's lock is let go.
  [[nodiscard]] std::optional<std::int64_t> recordedMs() const;

private:
  mutable std::mutex m_mutex;  // guards the members below
  std::shared_ptr<RecorderHub> m_hub;
  bool m_manuallyPaused = false;
  bool m_systemPaused = false;
};

} // namespace tov
