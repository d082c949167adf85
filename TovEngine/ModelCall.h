#pragma once

#include "TovCore/LLM/LLMCallDriver.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/MonotonicClock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace tov {

// What a runner's model call ends with: the reply, or the service's failure.
using ModelCallResult = std::variant<LLMCallResult, ProviderError>;

// One model call that may fail with a ProviderError, given the token it must honour.
using ModelOperation = std::function<QCoro::Task<LLMCallResult>(CancelToken)>;

// The outline time-out text, "大纲整理超时（超过 %lld 秒）", with the seconds cut to a whole
// number.
[[nodiscard]] QString outlineTimeoutMessage(double seconds);

// Races `operation` against `seconds` on `clock`. Never throws: the operation's reply or
// ProviderError; transient `message` (the outline time-out text when none) when the limit
// passes first, after the operation has ended (a streamed reply is aborted, so its
// connection is closed by then); transient "已取消" when `token` fires first. Any other
// exception of the operation becomes a permanent failure with its text. Resumes on the
// calling thread, which must run a Qt event loop.
[[nodiscard]] QCoro::Task<ModelCallResult> callWithTimeout(double seconds,
                                                           std::optional<QString> message,
                                                           ModelOperation operation,
                                                           CancelToken token,
                                                           const MonotonicClock& clock);

} // namespace tov
