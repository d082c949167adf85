/*
 * Checks how a provider error is turned into the queue's next step. Errors that concern the
 * account pause the whole queue, those tied to one request fail only that chunk, and passing ones
 * lead to a retry. The message travels with a pause or a failure, the delay with a retry.
 */
#include "TovCore/Meeting/QueuePolicy.h"

#include "TovCore/LLM/ProviderModel.h"

#include <gtest/gtest.h>

using namespace tov;
using namespace std::chrono_literals;

TEST(QueuePolicy, MapsEachProviderErrorToItsAction) {
  const QString message = QStringLiteral("服务拒绝了请求");
  struct Case {
    const char* name;
    ProviderError error;
    QueueAction expected;
  };
  const Case cases[] = {
      {"authentication pauses", ProviderError::authentication(message),
       QueueAction::pauseQueue(message)},
      {"quota pauses", ProviderError::quotaExceeded(message), QueueAction::pauseQueue(message)},
      {"rate limit retries after its delay", ProviderError::rateLimited(12.5s, message),
       QueueAction::retry(12.5s)},
      {"rate limit without delay retries at once", ProviderError::rateLimited(std::nullopt, message),
       QueueAction::retry(std::nullopt)},
      {"invalid input fails the chunk", ProviderError::invalidInput(message),
       QueueAction::failChunk(message)},
      {"transient retries at once", ProviderError::transient(message),
       QueueAction::retry(std::nullopt)},
      {"permanent fails the chunk", ProviderError::permanent(message),
       QueueAction::failChunk(message)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QueuePolicy::action(c.error), c.expected);
  }
  // A retry carries no message, so a rate limit without a delay and a transient error give equal
  // actions although their texts differ.
  EXPECT_EQ(QueuePolicy::action(ProviderError::rateLimited(std::nullopt, message)),
            QueuePolicy::action(ProviderError::transient(QStringLiteral("other"))));
}

TEST(QueueAction, EqualOnlyWithSameCaseAndPayload) {
  // "No delay given" must stay distinct from "a delay of zero".
  EXPECT_NE(QueueAction::retry(std::nullopt), QueueAction::retry(0.0s));
  EXPECT_EQ(QueueAction::retry(5.0s), QueueAction::retry(5.0s));
  // The same text in a different kind of action is not equal, so the case is compared as well as
  // the payload.
  EXPECT_NE(QueueAction::pauseQueue(QStringLiteral("x")), QueueAction::failChunk(QStringLiteral("x")));
  EXPECT_NE(QueueAction::failChunk(QStringLiteral("x")), QueueAction::failChunk(QStringLiteral("y")));
}
