/*
 * Fixes the error's category and text in one place, so throwers pass no arguments.
 */
#include "TovEngine/ResolvedModel.h"

#include "TovCore/Support/Localized.h"

namespace tov {

ModelConfigurationMissingError::ModelConfigurationMissingError()
    : ProviderError(ProviderErrorCategory::permanent,
                    localized("大模型服务配置已不存在，请重新生成并选择其他服务")) {}

} // namespace tov
