#include "ColloquayMac/Onboarding/OnboardingServicesStep.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Onboarding/OnboardingHeader.h"
#include "ColloquayMac/Onboarding/OnboardingServiceDrafts.h"
#include "ColloquayMac/Onboarding/OnboardingServiceSection.h"
#include "ColloquayMac/Onboarding/OnboardingSymbols.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/OnboardingServiceDraft.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Speech/LocalSpeech.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tov {

namespace {
constexpr int headerTopInset = 24;
}

OnboardingServicesStep::OnboardingServicesStep(AppModel& model, OnboardingServiceDrafts& drafts,
                                               QWidget* parent)
    : QWidget(parent), m_model(model), m_drafts(drafts),
      m_header(new OnboardingHeader(OnboardingSymbols::icon(OnboardingSymbols::Symbol::services),
                                    localized("配置服务"), QString(), this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, headerTopInset, 0, 0);
  column->setSpacing(0);
  column->addWidget(m_header);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  m_form = new QWidget;
  m_form->setAutoFillBackground(false);
  m_formColumn = new QVBoxLayout(m_form);
  m_formColumn->setContentsMargins(20, 16, 20, 16);
  m_formColumn->setSpacing(16);
  scroll->setWidget(m_form);
  column->addWidget(scroll, 1);
  connect(&m_model, &AppModel::providerConfigsChanged, this, [this] { rebuild(); });
  rebuild();
}

OnboardingServicesStep::~OnboardingServicesStep() = default;

void OnboardingServicesStep::rebuild() {
  const ProviderRegistry& registry = m_model.environment().engine->registry();
  const std::optional<QString> localID =
      LocalTranscriptionUI::localConfigID(m_model.transcriptionConfigs());
  m_header->setSubtitle(localID ? localized("录音和转写已经能用了，下面可按需调整")
                                : localized("填入你自己的 API Key 后，录音会自动转成文字"));
  m_transcription = nullptr;
  m_llm = nullptr;
  while (QLayoutItem* item = m_formColumn->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (localID) {
    // The on-device section replaces the cloud draft's section.
  } else {
    const bool hasLocal =
        registry.descriptor(QString::fromUtf16(LocalSpeech::descriptorID)).has_value();
    m_transcription = new OnboardingServiceSection(
        m_drafts.cloudASR(), localized("转写服务"),
        hasLocal ? std::nullopt
                 : std::optional<QString>(localized("升级到 macOS 26 或更高版本，可免费使用本机转写")),
        m_form);
    m_formColumn->addWidget(m_transcription);
  }
  if (!registry.descriptors(ProviderKind::llm).isEmpty()) {
    m_llm = new OnboardingServiceSection(
        m_drafts.llm(), localized("纪要与大纲（可选）"),
        localized("可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。不填也能免费录音和转写。"),
        m_form);
    m_formColumn->addWidget(m_llm);
  }
  m_formColumn->addStretch(1);
}

} // namespace tov
