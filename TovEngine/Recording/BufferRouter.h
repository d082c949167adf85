#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tov {

class PcmBuffer;
class RecorderHub;

// Hands the capture's buffers to the recording's hub. What the buffers hold, where each
// track begins, pauses, resumes and ends, is the capture's timeline's to decide: the router
// passes on what comes, in order. Between a recording's begin and the attaching of its hub
// it keeps what comes and hands it over first; without a hub, not holding, or while the
// capture is suspended by the system, it drops what comes.
//
// Threads: route() runs on the capture's threads, everything else on the main thread; one
// non-recursive lock guards the members, and route() and attach() hold it while the hub
// appends (lock order: router, then hub).
class BufferRouter {
public:
  BufferRouter();
  ~BufferRouter();
  BufferRouter(const BufferRouter&) = delete;
  BufferRouter& operator=(const BufferRouter&) = delete;

  void route(Track track, PcmBuffer buffer);
  // A recording begins and its hub follows: keep what comes until attach() or detach().
  // Clears the system pause, which was the last recording's.
  void hold();
  // Replaces the hub (none detaches) and clears the system pause. What was held goes into
  // the new hub first (none drops it).
  void attach(std::shared_ptr<RecorderHub> hub);
  // Takes the hub out; the router holds none afterwards, and nothing held.
  [[nodiscard]] std::shared_ptr<RecorderHub> detach();
  [[nodiscard]] bool hasHub() const;
  void setSystemPaused(bool paused);
  [[nodiscard]] bool isSystemPaused() const;
  // None without a hub; otherwise the hub's length, read after the router's lock is let go.
  [[nodiscard]] std::optional<std::int64_t> recordedMs() const;

private:
  mutable std::mutex m_mutex;  // guards the members below
  std::shared_ptr<RecorderHub> m_hub;
  bool m_holding = false;
  std::vector<std::pair<Track, PcmBuffer>> m_held;
  bool m_systemPaused = false;
};

} // namespace tov
