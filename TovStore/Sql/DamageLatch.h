#pragma once

// Internal to TovStore: whether SQLite has said that one store's file is damaged. Shared by
// the connections of one pool, which note every failure in it; set by the first failure
// that says so and never cleared. From then on the pool writes nothing more into the file:
// it refuses writes, checkpoints nothing, and its connections close without copying their
// log back.

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

namespace tov {

class DamageLatch {
public:
  // Sets the latch when `resultCode` says the file is damaged; the first time, calls the
  // handler with SQLite's `message` (on this thread). Any thread; never throws.
  void note(int resultCode, const QString& message) noexcept;
  [[nodiscard]] bool isSet() const noexcept { return m_set.load(); }
  // Called once, when the latch is set (at once when it is set already), on the thread that
  // set it, with SQLite's words; it must not block. Replaces the handler before; none takes
  // it away, and once this returns the one before is not called any more. Any thread.
  void onSet(std::function<void(const QString& message)> handler);

private:
  std::atomic<bool> m_set = false;
  std::mutex m_mutex;  // guards everything below, and the call of the handler
  std::function<void(const QString&)> m_handler;
  bool m_told = false;
  QString m_message;  // what SQLite said when the latch was set
};

} // namespace tov
