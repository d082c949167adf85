/*
 * Words the refusals of a provider configuration edit; a value outside the enum falls through to a
 * null string.
 */
#include "TovStore/Errors/ProviderConfigStoreError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(ProviderConfigStoreErrorCase value) {
  switch (value) {
  case ProviderConfigStoreErrorCase::configDeleted:
    return localized("这个服务配置已被删除");
  case ProviderConfigStoreErrorCase::descriptorMismatch:
    return localized("服务配置与服务类型不符");
  }
  return {};
}

} // namespace tov
