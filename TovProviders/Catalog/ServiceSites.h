/*
 * Holds the chat, transcription and sign-up addresses as compile-time character arrays, which need
 * no start-up work and can be turned into a QString or QUrl where they are used. The request
 * addresses are complete down to the last path segment, so nothing is to be appended to them.
 */
#pragma once

// Internal to TovProviders: the public addresses of the services the presets point at.

#include <QString>

namespace tov::ServiceSites {

inline constexpr char bailianChat[] = "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions";
inline constexpr char bailianSignup[] = "https://bailian.console.aliyun.com/";
inline constexpr char mimoChat[] = "https://api.xiaomimimo.com/v1/chat/completions";
inline constexpr char mimoSignup[] = "https://platform.xiaomimimo.com/";
inline constexpr char siliconFlowTranscriptions[] = "https://api.siliconflow.cn/v1/audio/transcriptions";
inline constexpr char siliconFlowChat[] = "https://api.siliconflow.cn/v1/chat/completions";
inline constexpr char siliconFlowSignup[] = "https://cloud.siliconflow.cn/account/ak";
// Unlike the other chat addresses here, this one has no version segment before chat/completions.
inline constexpr char deepSeekChat[] = "https://api.deepseek.com/chat/completions";
inline constexpr char deepSeekSignup[] = "https://platform.deepseek.com/api_keys";
// Chat and sign-up hosts pair up by domain, .cn with .cn and .ai with .ai; change both together.
inline constexpr char moonshotChinaChat[] = "https://api.moonshot.cn/v1/chat/completions";
inline constexpr char moonshotGlobalChat[] = "https://api.moonshot.ai/v1/chat/completions";
inline constexpr char moonshotChinaSignup[] = "https://platform.moonshot.cn/console/api-keys";
inline constexpr char moonshotGlobalSignup[] = "https://platform.moonshot.ai/console/api-keys";
inline constexpr char kimiCodeChinaChat[] = "https://api.kimi.com/coding/v1/chat/completions";
inline constexpr char kimiCodeGlobalChat[] = "https://api.kimi.ai/coding/v1/chat/completions";
inline constexpr char kimiCodeSignup[] = "https://www.kimi.com/code/";

} // namespace tov::ServiceSites
