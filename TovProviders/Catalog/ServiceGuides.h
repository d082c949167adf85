#pragma once

// Internal to TovProviders: how to obtain a key, per service; presets of one service share it.

#include "TovCore/LLM/ProviderModel.h"

namespace tov::ServiceGuides {

[[nodiscard]] ProviderSetupGuide bailian();
[[nodiscard]] ProviderSetupGuide mimo();
[[nodiscard]] ProviderSetupGuide siliconFlow();
[[nodiscard]] ProviderSetupGuide deepSeek();

} // namespace tov::ServiceGuides
