#pragma once

#include <QObject>

namespace tov {

// The process's own notices between windows that do not know each other. Main thread.
class AppNotifications : public QObject {
  Q_OBJECT
public:
  [[nodiscard]] static AppNotifications& instance();

  // "Colloquay.showOnboarding": the privacy pane, after removing the stored consent, asks
  // the main window to show the onboarding again.
  static void postShowOnboarding() { Q_EMIT instance().showOnboardingPosted(); }

Q_SIGNALS:
  void showOnboardingPosted();

private:
  using QObject::QObject;
};

} // namespace tov
