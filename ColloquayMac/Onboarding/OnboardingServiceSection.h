#pragma once

#include <QGroupBox>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tov {

class OnboardingServiceDraft;

// One service of the onboarding: the preset picker, the preset's setup guide with its
// console page, the key and the connection test with its result line. Edits `draft` in
// place and stores nothing itself.
class OnboardingServiceSection : public QGroupBox {
  Q_OBJECT
public:
  OnboardingServiceSection(OnboardingServiceDraft& draft, const QString& header,
                           const std::optional<QString>& footer, QWidget* parent = nullptr);
  ~OnboardingServiceSection() override;

  // The padding and row spacing of every section of the onboarding's services.
  static void compact(QVBoxLayout& column);

  [[nodiscard]] OnboardingServiceDraft& draft() const { return m_draft; }
  // None when the draft has no options.
  [[nodiscard]] QComboBox* picker() const { return m_picker; }
  [[nodiscard]] QLineEdit* keyField() const { return m_key; }
  [[nodiscard]] QPushButton* testButton() const { return m_test; }
  [[nodiscard]] QLabel* feedbackLabel() const { return m_feedback; }
  [[nodiscard]] QWidget* guideRow() const { return m_guideRow; }
  [[nodiscard]] QLabel* footerLabel() const { return m_footer; }

private:
  void showSelection();
  void showGuide();
  void showBusy();
  void showFeedback();

  OnboardingServiceDraft& m_draft;
  QComboBox* m_picker = nullptr;
  QWidget* m_guideRow = nullptr;
  QLabel* m_guideNote = nullptr;
  QPushButton* m_openGuide = nullptr;
  QLineEdit* m_key = nullptr;
  QPushButton* m_test = nullptr;
  QLabel* m_feedback = nullptr;
  QLabel* m_footer = nullptr;
};

} // namespace tov
