#pragma once

#include "ColloquayMac/Onboarding/OnboardingState.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QStackedLayout;

namespace tov {

class AppModel;
class OnboardingServiceDrafts;
class OnboardingServicesStep;

// The first-run onboarding, a fixed-size sheet (560 × 560, or less on a screen without the
// room, where its steps scroll over the buttons): welcome, the privacy notice whose agree
// button gives the consent, and, for a user with nothing yet, the first services. Only
// finishing closes it (not Escape, not the close button): finishing stores the consent and
// calls `onFinish`, which the presenter uses to close it and start the background work.
class OnboardingView : public QDialog {
  Q_OBJECT
public:
  static constexpr int sideLength = 560;

  OnboardingView(AppModel& model, bool skipsServices, std::function<void()> onFinish,
                 QWidget* parent = nullptr);
  ~OnboardingView() override;

  [[nodiscard]] const OnboardingState& state() const { return m_state; }
  // None until the view has first been shown.
  [[nodiscard]] OnboardingServiceDrafts* drafts() const { return m_drafts; }
  // None unless the services step is shown.
  [[nodiscard]] OnboardingServicesStep* servicesStep() const { return m_servicesStep; }
  [[nodiscard]] QPushButton* backButton() const { return m_back; }
  // "继续", "同意并继续" or "同意并开始使用", by step; hidden on the services step.
  [[nodiscard]] QPushButton* primaryButton() const { return m_primary; }
  [[nodiscard]] QPushButton* laterButton() const { return m_later; }
  [[nodiscard]] QPushButton* doneButton() const { return m_done; }

  // Stores the consent and calls onFinish, when consented on the last step.
  void finish();

  // Escape and the window's close button leave the sheet up.
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void showStep();
  void primaryPressed();
  void donePressed();
  void updateDone();
  [[nodiscard]] QWidget* makeWelcome();
  [[nodiscard]] QWidget* makePrivacy();

  AppModel& m_model;
  std::function<void()> m_onFinish;
  OnboardingState m_state;
  bool m_finished = false;
  OnboardingServiceDrafts* m_drafts = nullptr;
  QStackedLayout* m_pages;
  QWidget* m_welcome;
  QWidget* m_privacy;
  OnboardingServicesStep* m_servicesStep = nullptr;
  QPushButton* m_back;
  QPushButton* m_primary;
  QPushButton* m_later;
  QPushButton* m_done;
};

} // namespace tov
