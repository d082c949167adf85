#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <QString>

#include <memory>

namespace tov {

class LLMProvider;

// A stored language-model configuration turned into a ready provider, as the engine's
// resolver hands it to the runners.
struct ResolvedModel {
  std::shared_ptr<LLMProvider> provider;
  QString modelName;
};

// What the engine's resolver throws for a language-model configuration that no longer
// exists: permanent, "大模型服务配置已不存在，请重新生成并选择其他服务". Callers that treat it as
// "no language model" catch this type rather than comparing message texts.
class ModelConfigurationMissingError : public ProviderError {
public:
  ModelConfigurationMissingError();
};

} // namespace tov
