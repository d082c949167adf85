#pragma once

// Internal to TovProviders: the configuration fields the built-in services share.

#include "TovCore/LLM/ProviderModel.h"

namespace tov::ServiceFields {

[[nodiscard]] ConfigField endpoint();
[[nodiscard]] ConfigField model();
[[nodiscard]] ConfigField apiKey();

} // namespace tov::ServiceFields
