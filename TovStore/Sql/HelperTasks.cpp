/*
 * Spreads parts of a job over a shared thread pool, while the thread in finish() runs those no
 * helper has begun. Whoever first sets a part's taken flag under the mutex runs it, so none runs
 * twice. finish() then waits for the parts still running on helpers.
 */
#include "TovStore/Sql/HelperTasks.h"

#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace tov {

namespace {

QThreadPool& helperPool() {
  struct Pool {
    Pool() { threads.setMaxThreadCount(HelperTasks::threadCount); }
    QThreadPool threads;
  };
  static Pool pool;
  return pool.threads;
}

} // namespace

struct HelperTasks::Part {
  std::function<void()> work;
  bool taken = false;  // under State::mutex
};

struct HelperTasks::State {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;  // parts helpers are running; under mutex
};

HelperTasks::HelperTasks() : m_state(std::make_shared<State>()) {}

HelperTasks::~HelperTasks() {
  finish();
}

void HelperTasks::start(std::function<void()> part) {
  auto entry = std::make_shared<Part>();
  entry->work = std::move(part);
  m_parts.push_back(entry);
  // Captures the shared state, not `this`: a queued entry whose part finish() took may come up
  // after this object is gone.
  helperPool().start([entry, state = m_state] {
    {
      std::lock_guard lock(state->mutex);
      if (entry->taken)
        return;
      entry->taken = true;
      ++state->running;
    }
    entry->work();
    // Frees the captures before running drops, so they are gone when finish() returns.
    entry->work = nullptr;
    {
      std::lock_guard lock(state->mutex);
      --state->running;
    }
    state->ended.notify_all();
  });
}

void HelperTasks::finish() {
  for (const auto& part : m_parts) {
    {
      std::lock_guard lock(m_state->mutex);
      if (part->taken)
        continue;
      part->taken = true;
    }
    part->work();
    part->work = nullptr;
  }
  m_parts.clear();
  std::unique_lock lock(m_state->mutex);
  // Every part is taken by now, so the count can only fall.
  m_state->ended.wait(lock, [this] { return m_state->running == 0; });
}

} // namespace tov
