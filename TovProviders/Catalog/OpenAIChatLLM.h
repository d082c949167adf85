#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <memory>

namespace tov {

class HttpSession;
class LLMProvider;

// The catalog entry of chat-completion language models. The descriptor is built once, on
// first use; its Kimi presets take the site of the locale at that moment.
namespace OpenAIChatLLM {

inline constexpr char16_t descriptorID[] = u"openai-chat-llm";

[[nodiscard]] const ProviderDescriptor& descriptor();
// Checks in order: endpoint, model, thinking style, limit parameter name, output limit;
// throws ProviderError at the first that fails. The client shares the process's output-limit
// memory and measures its stream limits on the monotonic clock.
[[nodiscard]] std::shared_ptr<LLMProvider> make(const ResolvedProviderConfig& config,
                                                std::shared_ptr<const HttpSession> session);

} // namespace OpenAIChatLLM

} // namespace tov
