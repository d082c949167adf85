/*
 * Builds one draft for cloud speech and one for the language model from the engine's registry, and
 * reports the two as busy together. Both get the same refresh callback and are handed this object
 * as parent.
 */
#include "ColloquayMac/Onboarding/OnboardingServiceDrafts.h"

#include "ColloquayMac/Model/AppModel.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/OnboardingServiceDraft.h"
#include "TovProviders/Catalog/ProviderRegistry.h"

namespace tov {

OnboardingServiceDrafts::OnboardingServiceDrafts(AppModel& model, QObject* parent)
    : QObject(parent), m_model(model) {
  const EngineEnvironment& engine = *model.environment().engine;
  // Holds the model by reference, so the model must outlive both drafts.
  const auto refresh = [&model] { model.refreshProviderConfigs(); };
  m_cloudASR = new OnboardingServiceDraft(engine, ProviderKind::asr,
                                          LocalTranscriptionUI::cloudDescriptors(engine.registry()),
                                          false, refresh, this);
  m_llm = new OnboardingServiceDraft(engine, ProviderKind::llm,
                                     engine.registry().availableDescriptors(ProviderKind::llm),
                                     false, refresh, this);
}

OnboardingServiceDrafts::~OnboardingServiceDrafts() = default;

// One busy draft is enough.
bool OnboardingServiceDrafts::isBusy() const {
  return m_cloudASR->isBusy() || m_llm->isBusy();
}

} // namespace tov
