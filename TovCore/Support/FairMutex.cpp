#include "TovCore/Support/FairMutex.h"

namespace tov {

void FairMutex::lock() {
  std::unique_lock guard(m_mutex);
  const std::uint64_t ticket = m_nextTicket++;
  m_turnChanged.wait(guard, [&] { return m_serving == ticket; });
}

void FairMutex::unlock() {
  {
    std::lock_guard guard(m_mutex);
    ++m_serving;
    // Nobody waits in lock(): the next ticket goes to a thread in lockAfterOthers(), before
    // a thread that asks in lock() after this release.
    if (m_serving == m_nextTicket && m_afterOthersWaiting > 0) {
      --m_afterOthersWaiting;
      ++m_afterOthersGrants;
      ++m_nextTicket;
    }
  }
  m_turnChanged.notify_all();
}

void FairMutex::lockAfterOthers() {
  std::unique_lock guard(m_mutex);
  if (m_serving == m_nextTicket) {
    ++m_nextTicket;
    return;
  }
  ++m_afterOthersWaiting;
  m_turnChanged.wait(guard, [&] { return m_afterOthersGrants > 0; });
  --m_afterOthersGrants;
}

bool FairMutex::try_lock() {
  std::lock_guard guard(m_mutex);
  if (m_serving != m_nextTicket)
    return false;
  ++m_nextTicket;
  return true;
}

int FairMutex::waitingCount() const {
  std::lock_guard guard(m_mutex);
  // Tickets handed out beyond the one being served belong to waiting threads; the served
  // one is held unless it was just released to nobody.
  const std::uint64_t issued = m_nextTicket - m_serving;
  return issued == 0 ? 0 : static_cast<int>(issued - 1);
}

int FairMutex::waitingAfterOthersCount() const {
  std::lock_guard guard(m_mutex);
  return m_afterOthersWaiting;
}

} // namespace tov
