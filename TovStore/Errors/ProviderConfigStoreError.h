#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class ProviderConfigStoreErrorCase {
  configDeleted,  // the configuration being edited was deleted meanwhile
  // The descriptor given for an edit is not the one the configuration was made from, so its
  // fields cannot tell which values are secret.
  descriptorMismatch,
};
[[nodiscard]] QString describe(ProviderConfigStoreErrorCase value);
using ProviderConfigStoreError = CaseError<ProviderConfigStoreErrorCase>;

} // namespace tov
