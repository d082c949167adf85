#pragma once

#include "TovCore/LLM/ProviderModel.h"
#include "TovProviders/Speech/ChatAudioContextMode.h"

#include <QMap>
#include <QUrl>

#include <memory>

namespace tov {

class HttpSession;

// The catalog entry of chat-audio speech services: descriptor, presets and factory. The
// constants are built once, on first use, from any thread.
namespace OpenAIChatAudioASR {

inline constexpr char16_t descriptorID[] = u"openai-chat-audio-asr";

[[nodiscard]] const ProviderDescriptor& descriptor();
// supportsHotwords false; the factory sets it by the context mode.
[[nodiscard]] ProviderCapabilities capabilities();
// Throws ProviderError for an unusable endpoint or a missing model.
[[nodiscard]] std::shared_ptr<ASRProvider> make(const ResolvedProviderConfig& config,
                                                std::shared_ptr<const HttpSession> session);

// The mode in force for stored values: the stored "contextMode" when it is a mode's text,
// else by the endpoint's service, else none.
[[nodiscard]] ChatAudioContextMode resolvedContextMode(const QMap<QString, QString>& values);
// Whether the service at `endpoint` is known to take a system message: the host of the
// built-in Bailian speech preset.
[[nodiscard]] bool supportsSystemContext(const QUrl& endpoint);

} // namespace OpenAIChatAudioASR

} // namespace tov
