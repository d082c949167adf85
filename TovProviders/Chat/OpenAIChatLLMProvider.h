#pragma once

#include "TovCore/LLM/LLMTypes.h"
#include "TovProviders/Chat/ChatThinkingStyle.h"
#include "TovProviders/Chat/MaxTokensParam.h"

#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace tov {

class HttpSession;
class LLMOutputLimitMemory;
class MonotonicClock;

// The result of one HTTP exchange: a reply, or the output limit the service's rejection named.
struct ChatRetryWithLimit {
  std::int64_t limit = 0;
};
using ChatAttemptOutcome = std::variant<LLMResponse, ChatRetryWithLimit>;

// A language model behind an OpenAI-style chat-completions endpoint. Asks for a streamed
// reply, accepts a whole JSON reply as well, learns the service's output limit from its
// rejection and retries once with it. Immutable; calls may run at once on any threads that
// run an event loop (each uses its thread's HTTP manager). Every failure is a ProviderError;
// a fired CancelToken aborts the request at once and throws CancelledError.
class OpenAIChatLLMProvider final : public LLMProvider {
public:
  struct Settings {
    QUrl endpoint;  // the full chat-completions URL
    QString model;
    std::optional<QString> apiKey;  // absent or empty: no Authorization header
    ChatThinkingStyle thinkingStyle = ChatThinkingStyle::enableThinking;
    MaxTokensParam maxTokensParam = MaxTokensParam::maxTokens;
    LLMCapabilities capabilities;  // the user's configured output limit
  };

  // `session`, `limits` and `clock` must outlive every call.
  OpenAIChatLLMProvider(Settings settings, std::shared_ptr<const HttpSession> session,
                        LLMOutputLimitMemory& limits, const MonotonicClock& clock);

  [[nodiscard]] LLMCapabilities capabilities() const override { return m_settings.capabilities; }
  [[nodiscard]] const Settings& settings() const { return m_settings; }

  QCoro::Task<LLMResponse> complete(LLMRequest request, LLMProgress onProgress,
                                    CancelToken cancel) override;

  // One exchange with the given output limit (absent: none sent).
  QCoro::Task<ChatAttemptOutcome> attempt(QList<LLMMessage> messages,
                                          std::optional<std::int64_t> outputLimit,
                                          ThinkingMode thinking, LLMProgress onProgress,
                                          CancelToken cancel) const;

  // The request body: model, messages, stream with usage, the limit under the field the
  // service reads, and the thinking switch in the service's style. Nothing else.
  [[nodiscard]] static json::OrderedJson makeBody(const QList<LLMMessage>& messages,
                                                  ThinkingMode thinking, const QString& model,
                                                  ChatThinkingStyle style, MaxTokensParam param,
                                                  std::optional<std::int64_t> outputLimit);

private:
  Settings m_settings;
  std::shared_ptr<const HttpSession> m_session;
  LLMOutputLimitMemory& m_limits;
  const MonotonicClock& m_clock;
};

} // namespace tov
