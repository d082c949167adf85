#pragma once

#include "TovCore/Support/Error.h"

#include <functional>
#include <memory>

namespace tov {

// Thrown at an await point once the token of the work has been cancelled.
class CancelledError : public Error {
public:
  CancelledError();
};

class CancelRegistration;

// Cooperative cancellation shared by a piece of work and whoever may stop it. Copies share
// one state; a child follows its parent (cancelling the parent cancels the child, never
// the other way). Thread-safe: cancel() may be called from any thread.
class CancelToken {
public:
  CancelToken();

  void cancel() const;
  [[nodiscard]] bool isCancelled() const;
  // Throws CancelledError when cancelled; call after every co_await.
  void throwIfCancelled() const;

  // A new token that is cancelled with this one, and may be cancelled alone.
  [[nodiscard]] CancelToken child() const;

  // Runs `callback` once on cancellation, on the thread that cancels (at once, on this
  // thread, when already cancelled). The callback must not block; to reach a QObject it
  // posts a queued call. Destroying the registration unregisters the callback and waits
  // for a running one to return.
  [[nodiscard]] CancelRegistration onCancel(std::function<void()> callback) const;

private:
  struct State;
  explicit CancelToken(std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
  friend class CancelRegistration;
};

class CancelRegistration {
public:
  CancelRegistration() = default;
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration();

  void reset();

private:
  friend class CancelToken;
  CancelRegistration(std::weak_ptr<CancelToken::State> state, quint64 id);
  std::weak_ptr<CancelToken::State> m_state;
  quint64 m_id = 0;
};

} // namespace tov
