#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <QList>

namespace tov {

// The hosted services reached with an account token: listed so that the catalog knows their
// ids, but not open yet.
namespace HostedService {

[[nodiscard]] QList<ConfigField> fields();
[[nodiscard]] const ProviderDescriptor& asrDescriptor();
[[nodiscard]] const ProviderDescriptor& llmDescriptor();
[[nodiscard]] ProviderError unavailableError();
// Always throws unavailableError().
[[noreturn]] void make(const ResolvedProviderConfig& config);

} // namespace HostedService

} // namespace tov
