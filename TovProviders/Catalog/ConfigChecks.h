#pragma once

// Internal to TovProviders: the checks every cloud service's factory starts with.

#include "TovCore/LLM/ProviderModel.h"

#include <QUrl>

namespace tov::ConfigChecks {

// The "endpoint" value as a URL of scheme http or https. Throws ProviderError "服务地址无效"
// otherwise, and refuses an http address beyond this machine when a key is configured.
[[nodiscard]] QUrl endpoint(const ResolvedProviderConfig& config);
// The "model" value. Throws ProviderError "缺少模型名称" when it is absent or blank.
[[nodiscard]] QString model(const ResolvedProviderConfig& config);

} // namespace tov::ConfigChecks
