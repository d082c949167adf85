#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <memory>

namespace tov {

class HttpSession;

// The catalog entry of multipart transcription services. Constants built once, on first use.
namespace OpenAICompatibleASR {

inline constexpr char16_t descriptorID[] = u"openai-compatible-asr";

[[nodiscard]] const ProviderDescriptor& descriptor();
[[nodiscard]] ProviderCapabilities capabilities();
// Throws ProviderError for an unusable endpoint or a missing model.
[[nodiscard]] std::shared_ptr<ASRProvider> make(const ResolvedProviderConfig& config,
                                                std::shared_ptr<const HttpSession> session);

} // namespace OpenAICompatibleASR

} // namespace tov
