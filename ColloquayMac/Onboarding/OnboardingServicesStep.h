#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tov {

class AppModel;
class OnboardingHeader;
class OnboardingServiceDrafts;
class OnboardingServiceSection;

// The onboarding's services step: how recordings are transcribed and, optionally, the
// language model that writes notes and outlines. Edits the flow's drafts, which the flow
// saves when the user finishes; follows the model's stored configurations.
class OnboardingServicesStep : public QWidget {
  Q_OBJECT
public:
  OnboardingServicesStep(AppModel& model, OnboardingServiceDrafts& drafts,
                         QWidget* parent = nullptr);
  ~OnboardingServicesStep() override;

  [[nodiscard]] OnboardingHeader* header() const { return m_header; }
  // None while the on-device configuration stands in for it.
  [[nodiscard]] OnboardingServiceSection* transcriptionSection() const { return m_transcription; }
  // None when the catalog offers no language model.
  [[nodiscard]] OnboardingServiceSection* llmSection() const { return m_llm; }

private:
  void rebuild();

  AppModel& m_model;
  OnboardingServiceDrafts& m_drafts;
  OnboardingHeader* m_header;
  QWidget* m_form = nullptr;
  QVBoxLayout* m_formColumn = nullptr;
  OnboardingServiceSection* m_transcription = nullptr;
  OnboardingServiceSection* m_llm = nullptr;
};

} // namespace tov
