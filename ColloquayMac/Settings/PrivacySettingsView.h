#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tov {

// The privacy tab of the settings: where data goes, when the consent was given, the privacy
// policy, and going through the onboarding again (which withdraws the consent first, asks
// the main window for the onboarding and closes the settings window). Reads the consent
// once, when made.
class PrivacySettingsView : public QWidget {
  Q_OBJECT
public:
  static constexpr int paneWidth = 560;
  static constexpr int paneHeight = 300;

  explicit PrivacySettingsView(QWidget* parent = nullptr);
  ~PrivacySettingsView() override;

  // "同意时间：" and the date as "yyyy-MM-dd HH:mm" in the system's time zone, whatever the
  // user's locale; "尚未同意" without a date.
  [[nodiscard]] static QString consentLine(const std::optional<QDateTime>& date);

  [[nodiscard]] QLabel* consentLabel() const { return m_consent; }
  [[nodiscard]] QPushButton* policyButton() const { return m_policy; }
  [[nodiscard]] QPushButton* reviewButton() const { return m_review; }

private:
  void reviewOnboarding();

  QLabel* m_consent;
  QPushButton* m_policy;
  QPushButton* m_review;
};

} // namespace tov
