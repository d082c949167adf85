#pragma once

#include "TovCore/Support/StoredText.h"

namespace tov {

// How a chat service is told to switch the model's reasoning on or off; the stored text is
// the configuration's "thinkingStyle" value.
enum class ChatThinkingStyle { enableThinking, thinkingType, reasoningEffort, unsupported };

template <>
struct StoredCases<ChatThinkingStyle> {
  static constexpr std::array cases{
      StoredCase{ChatThinkingStyle::enableThinking, u"enable_thinking"},
      StoredCase{ChatThinkingStyle::thinkingType, u"thinking_type"},
      StoredCase{ChatThinkingStyle::reasoningEffort, u"reasoning_effort"},
      StoredCase{ChatThinkingStyle::unsupported, u"unsupported"}};
};

} // namespace tov
