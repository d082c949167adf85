/*
 * Runs one model call against a time limit and turns each way it can end into a value. The limit
 * is first bounded to a length the clock can hold, then the operation and token go into the race,
 * and the handlers sort what it throws into transient failures (limit, cancellation) and permanent
 * ones.
 */
#include "TovEngine/ModelCall.h"

#include "TovCore/Support/Async.h"
#include "TovCore/Support/Localized.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tov {

namespace {

// Negative limits become zero: -5 gives 0 s, 90.5 stays 90.5 s, and infinity gives 3.2e7 s.
MonotonicClock::duration limitLength(double seconds) {
  // A year stands for "no limit" and keeps the conversion in range; NaN is no time at all.
  const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 3.2e7);
  return std::chrono::duration_cast<MonotonicClock::duration>(
      std::chrono::duration<double>(bounded));
}

} // namespace

QString outlineTimeoutMessage(double seconds) {
  // Converting NaN or infinity to an integer is undefined, so both print as 0; 90.9 prints as 90.
  return localized("大纲整理超时（超过 %lld 秒）",
                   static_cast<long long>(std::isfinite(seconds) ? std::trunc(seconds) : 0));
}

QCoro::Task<ModelCallResult> callWithTimeout(double seconds, std::optional<QString> message,
                                             ModelOperation operation, CancelToken token,
                                             const MonotonicClock& clock) {
  // Only an absent message falls back to the outline text; an empty one is kept.
  const QString timeoutText = message ? *message : outlineTimeoutMessage(seconds);
  try {
    QCoro::Task<LLMCallResult> race =
        raceWithTimeout(std::move(operation), limitLength(seconds), token, clock);
    LLMCallResult result = co_await std::move(race);
    co_return ModelCallResult(std::move(result));
  } catch (const ProviderError& error) {
    co_return ModelCallResult(error);
  } catch (const TimeoutError&) {
    co_return ModelCallResult(ProviderError::transient(timeoutText));
  } catch (const CancelledError&) {
    co_return ModelCallResult(ProviderError::transient(localized("已取消")));
  } catch (const Error& error) {
    co_return ModelCallResult(ProviderError::permanent(error.description()));
  } catch (const std::exception& error) {
    co_return ModelCallResult(ProviderError::permanent(QString::fromUtf8(error.what())));
  }
}

} // namespace tov
