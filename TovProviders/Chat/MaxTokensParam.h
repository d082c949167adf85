#pragma once

#include "TovCore/Support/StoredText.h"

namespace tov {

// The body field a chat service reads the output limit from; the stored text is both the
// configuration's "maxTokensParam" value and the field's name.
enum class MaxTokensParam { maxTokens, maxCompletionTokens };

template <>
struct StoredCases<MaxTokensParam> {
  static constexpr std::array cases{
      StoredCase{MaxTokensParam::maxTokens, u"max_tokens"},
      StoredCase{MaxTokensParam::maxCompletionTokens, u"max_completion_tokens"}};
};

} // namespace tov
