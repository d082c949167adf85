#pragma once

#include <QObject>

namespace tov {

class AppModel;
class OnboardingServiceDraft;

// The two services a new user may enter during the onboarding: a cloud speech service and
// a language model. Made once per run of the onboarding and kept while it shows, so what was
// typed survives going back. Each successful save reloads the model's configurations.
class OnboardingServiceDrafts : public QObject {
  Q_OBJECT
public:
  explicit OnboardingServiceDrafts(AppModel& model, QObject* parent = nullptr);
  ~OnboardingServiceDrafts() override;

  [[nodiscard]] OnboardingServiceDraft& cloudASR() const { return *m_cloudASR; }
  [[nodiscard]] OnboardingServiceDraft& llm() const { return *m_llm; }
  [[nodiscard]] AppModel& model() const { return m_model; }
  [[nodiscard]] bool isBusy() const;

private:
  AppModel& m_model;
  OnboardingServiceDraft* m_cloudASR;
  OnboardingServiceDraft* m_llm;
};

} // namespace tov
