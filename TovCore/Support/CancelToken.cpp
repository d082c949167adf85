/*
 * Implements cancellation as a shared state with a flag, numbered callbacks and weak links to
 * child states. Cancelling sets the flag and takes both lists under one lock, then runs the
 * callbacks and goes down to the children with that lock released. Registering a callback or
 * deriving a child checks the flag under the same lock, so the new entry is either in the lists
 * that are taken or handled as already cancelled on the spot.
 */
#include "TovCore/Support/CancelToken.h"

#include "TovCore/Support/Localized.h"

#include <map>
#include <mutex>
#include <vector>

namespace tov {

CancelledError::CancelledError() : Error(localized("已取消")) {}

struct CancelToken::State {
  std::mutex mutex;
  bool cancelled = false;
  // Starts at 1 because an id of 0 marks a registration that holds nothing.
  quint64 nextId = 1;
  std::map<quint64, std::function<void()>> callbacks;
  std::vector<std::weak_ptr<State>> children;
  // Held while callbacks run, so an unregistering thread can wait for them to return.
  std::recursive_mutex running;

  void cancel() {
    std::map<quint64, std::function<void()>> toRun;
    std::vector<std::weak_ptr<State>> toCancel;
    {
      std::lock_guard lock(mutex);
      // A repeated call returns here, perhaps while the first is still running callbacks.
      if (cancelled)
        return;
      cancelled = true;
      // Emptying the map also tells reset() that a callback was taken: its erase then finds
      // nothing.
      toRun.swap(callbacks);
      toCancel.swap(children);
    }
    {
      // The mutex is recursive, so a callback that resets its own registration does not deadlock
      // on this thread.
      std::lock_guard lock(running);
      for (auto& [id, callback] : toRun)
        callback();
    }
    for (const auto& weak : toCancel)
      if (const auto child = weak.lock())
        child->cancel();
  }
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

CancelToken::CancelToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}

void CancelToken::cancel() const {
  m_state->cancel();
}

bool CancelToken::isCancelled() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->cancelled;
}

void CancelToken::throwIfCancelled() const {
  if (isCancelled())
    throw CancelledError();
}

CancelToken CancelToken::child() const {
  auto childState = std::make_shared<State>();
  {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->cancelled) {
      // Drop children that are gone, so a long-lived parent does not grow without bound.
      std::erase_if(m_state->children, [](const auto& weak) { return weak.expired(); });
      m_state->children.push_back(childState);
      return CancelToken(std::move(childState));
    }
  }
  // Nobody else holds this state yet, so the flag needs no lock.
  childState->cancelled = true;
  return CancelToken(std::move(childState));
}

CancelRegistration CancelToken::onCancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->cancelled) {
      const quint64 id = m_state->nextId++;
      m_state->callbacks.emplace(id, std::move(callback));
      return CancelRegistration(m_state, id);
    }
  }
  // The callback was not moved from on this path, and it runs unlocked, so it may use the token
  // itself.
  callback();
  return {};
}

CancelRegistration::CancelRegistration(std::weak_ptr<CancelToken::State> state, quint64 id)
    : m_state(std::move(state)), m_id(id) {}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    // The old callback is unregistered before its id is overwritten, or it could no longer be
    // removed.
    reset();
    m_state = std::move(other.m_state);
    m_id = std::exchange(other.m_id, 0);
  }
  return *this;
}

CancelRegistration::~CancelRegistration() {
  reset();
}

void CancelRegistration::reset() {
  const auto state = m_state.lock();
  m_state.reset();
  if (!state || m_id == 0)
    return;
  bool removed = false;
  {
    std::lock_guard lock(state->mutex);
    removed = state->callbacks.erase(m_id) > 0;
  }
  if (!removed) {
    // The callback was taken for running: wait until it has returned.
    std::lock_guard wait(state->running);
  }
  m_id = 0;
}

} // namespace tov
