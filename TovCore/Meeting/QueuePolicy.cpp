/*
 * Maps the category of a provider error to the queue's next step: pause everything, retry the
 * chunk or give it up.
 */
#include "TovCore/Meeting/QueuePolicy.h"

#include "TovCore/LLM/ProviderModel.h"

namespace tov {

QueueAction QueuePolicy::action(const ProviderError& error) {
  switch (error.category()) {
  case ProviderErrorCategory::authentication:
  case ProviderErrorCategory::quotaExceeded:
    return QueueAction::pauseQueue(error.message());
  case ProviderErrorCategory::rateLimited:
    // Only this category passes on a waiting time.
    return QueueAction::retry(error.retryAfter());
  case ProviderErrorCategory::invalidInput:
  case ProviderErrorCategory::permanent:
    return QueueAction::failChunk(error.message());
  case ProviderErrorCategory::transient:
    return QueueAction::retry(std::nullopt);
  }
  // Where assertions are compiled out, the chunk is simply retried.
  Q_ASSERT_X(false, "QueuePolicy::action", "a provider error without a category");
  return QueueAction::retry(std::nullopt);
}

} // namespace tov
