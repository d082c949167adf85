#pragma once

#include "TovCore/LLM/LLMTypes.h"

#include <QString>
#include <QStringView>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

namespace tov {

struct LLMCallResult {
  QString text;  // the first reply as received, then each continuation's contribution
  FinishReason finishReason;  // length while truncated, else the last reply's reason
  bool truncated = false;     // the text still ends where a reply was cut at the limit
  LLMUsage usage;             // every call that returned a reply, added up
  std::int64_t continuations = 0;  // continuation replies stitched into `text`

  friend bool operator==(const LLMCallResult&, const LLMCallResult&) = default;
};

// One model call with the two remedies for a reply cut at the output limit: continuing a
// cut reply (stitching the pieces, dropping what the model repeats at the seam), and, for a
// cut reply with no visible text, asking again with reasoning off or afresh. Stateless.
namespace LLMCallDriver {

// Sent as a user message to ask for the rest of a cut reply.
[[nodiscard]] QString continuationInstruction();
// Appended, after a blank line, to the last user message when a cut reply had no visible text.
[[nodiscard]] QString emptyRetryInstruction();

// Sends `request` through `provider`, then up to `maxContinuations` (<= 0: none)
// continuations, one call after another. `onProgress` (may be empty; called on the
// provider's thread) gets the characters of result text the caller would have so far.
//
// Fails with the first call's ProviderError. A later call that fails for a passing reason
// (transient, rateLimited) fails the run with that error too, rather than passing the text
// so far off as a cut reply; other later failures end the run with the text gathered so
// far, marked truncated. Throws CancelledError once `cancel` fires, whatever the call
// reported. A reasoning block whose closing tag never arrived is not part of the text.
[[nodiscard]] QCoro::Task<LLMCallResult> run(std::shared_ptr<LLMProvider> provider,
                                             LLMRequest request, std::int64_t maxContinuations,
                                             LLMProgress onProgress, CancelToken cancel);

// `accumulated` followed by `piece`, without the longest overlap of 16 to 400 characters
// (grapheme clusters, canonically equal) between the end of one and the start of the other.
[[nodiscard]] QString stitch(QStringView accumulated, QStringView piece);

} // namespace LLMCallDriver

} // namespace tov
