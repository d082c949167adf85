#include "TovCore/Support/FairMutex.h"

namespace tov {

void FairMutex::lock() {
  std::unique_lock guard(m_mutex);
  const std::uint64_t ticket = m_nextTicket++;
  m_asked.push_back(std::chrono::steady_clock::now());
  m_turnChanged.wait(guard, [&] { return m_serving == ticket && !m_afterOthersHolds; });
  // Tickets are served in order: the oldest one asking is this one.
  m_asked.pop_front();
}

void FairMutex::unlock() {
  {
    std::lock_guard guard(m_mutex);
    if (m_afterOthersHolds)
      m_afterOthersHolds = false;
    else
      ++m_serving;
    if (afterOthersMayTake()) {
      m_afterOthersWaiting = false;
      m_afterOthersHolds = true;
    }
  }
  m_turnChanged.notify_all();
}

bool FairMutex::try_lock() {
  std::lock_guard guard(m_mutex);
  if (m_serving != m_nextTicket || m_afterOthersHolds)
    return false;
  ++m_nextTicket;
  return true;
}

std::chrono::steady_clock::duration FairMutex::longestWait() const {
  std::lock_guard guard(m_mutex);
  if (m_asked.empty())
    return {};
  return std::chrono::steady_clock::now() - m_asked.front();
}

void FairMutex::lockAfterOthers(int overtakes) {
  std::unique_lock guard(m_mutex);
  if (m_serving == m_nextTicket && !m_afterOthersHolds) {
    m_afterOthersHolds = true;
    return;
  }
  m_afterOthersWaiting = true;
  m_afterOthersAsked = m_nextTicket;
  m_overtakes = overtakes;
  // unlock() hands the mutex over by clearing m_afterOthersWaiting.
  m_turnChanged.wait(guard, [&] { return !m_afterOthersWaiting; });
}

bool FairMutex::afterOthersMayTake() const {
  // Nobody in lock() waits, or enough of those who asked later have had their turn (which
  // implies that everyone who asked before has).
  return m_afterOthersWaiting &&
         (m_serving == m_nextTicket ||
          m_serving >= m_afterOthersAsked + static_cast<std::uint64_t>(m_overtakes));
}

int FairMutex::waitingCount() const {
  std::lock_guard guard(m_mutex);
  // Tickets handed out beyond the one being served belong to waiting threads; the served
  // one is held unless it was just released to nobody, or waits while the thread of
  // lockAfterOthers() holds the mutex.
  const std::uint64_t issued = m_nextTicket - m_serving;
  if (m_afterOthersHolds)
    return static_cast<int>(issued);
  return issued == 0 ? 0 : static_cast<int>(issued - 1);
}

bool FairMutex::hasWaitingAfterOthers() const {
  std::lock_guard guard(m_mutex);
  return m_afterOthersWaiting;
}

} // namespace tov
