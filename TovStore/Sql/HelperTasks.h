#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace tov {

// Parts of one piece of work handed to a few helper threads while the owner goes on (a long
// read decodes its rows there while it steps on). finish() runs on the owner's thread every
// part no helper has begun and waits only for the parts helpers are running, so the owner
// never waits for a helper to become free. One owner thread; parts must not throw.
class HelperTasks {
public:
  HelperTasks();
  ~HelperTasks();  // finish()
  HelperTasks(const HelperTasks&) = delete;
  HelperTasks& operator=(const HelperTasks&) = delete;

  // Parts that can run beside the owner at once. Enough to keep pace with one reader
  // stepping through a long read; more only compete with the other start-up work for the
  // cores.
  static constexpr int threadCount = 3;

  void start(std::function<void()> part);
  // Returns once every started part has ended.
  void finish();

private:
  struct Part;
  struct State;
  std::shared_ptr<State> m_state;
  std::vector<std::shared_ptr<Part>> m_parts;
};

} // namespace tov
