#pragma once

#include <QDialog>

#include <memory>

class QPushButton;

namespace tov {

class OnboardingServiceDraft;
class OnboardingServiceSection;

// The sheet that switches transcription from the on-device service to a cloud one: one
// service section over its own draft, "取消" (Escape) and "保存并设为默认", which saves the
// draft as the default speech service and closes the sheet only when the save succeeds.
class OnboardingCloudTranscriptionSheet : public QDialog {
  Q_OBJECT
public:
  static constexpr int sheetWidth = 480;
  static constexpr int sheetHeight = 340;

  // Takes the draft, which lives as long as the sheet.
  explicit OnboardingCloudTranscriptionSheet(std::unique_ptr<OnboardingServiceDraft> draft,
                                             QWidget* parent = nullptr);
  ~OnboardingCloudTranscriptionSheet() override;

  [[nodiscard]] OnboardingServiceDraft& draft() const { return *m_draft; }
  [[nodiscard]] OnboardingServiceSection* section() const { return m_section; }
  [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
  [[nodiscard]] QPushButton* saveButton() const { return m_save; }

private:
  void updateSave();

  std::unique_ptr<OnboardingServiceDraft> m_draft;
  OnboardingServiceSection* m_section;
  QPushButton* m_cancel;
  QPushButton* m_save;
};

} // namespace tov
