#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace tov {

class AppModel;
class ElidedLabel;

// The "录音与导出" tab of the settings: how long recorded audio stays (a choice that would
// delete audio now is confirmed first), the space the audio takes, and the default export
// folder. Holds no state: everything it shows is the model's, and it redraws when that
// changes. Main thread.
class RecordingExportSettingsPane : public QWidget {
  Q_OBJECT
public:
  static constexpr int paneWidth = 560;
  static constexpr int paneHeight = 340;

  explicit RecordingExportSettingsPane(AppModel& model, QWidget* parent = nullptr);
  ~RecordingExportSettingsPane() override;

  [[nodiscard]] QComboBox* retentionPicker() const { return m_retention; }
  [[nodiscard]] QLabel* usageLabel() const { return m_usage; }
  [[nodiscard]] ElidedLabel* folderLabel() const { return m_folder; }
  [[nodiscard]] QPushButton* chooseFolderButton() const { return m_chooseFolder; }
  // The open confirmation of a retention change; none while no change waits.
  [[nodiscard]] QMessageBox* retentionConfirmation() const;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void showRetention();
  void showPendingChange();
  void showUsage();
  void showFolder();

  AppModel& m_model;
  QComboBox* m_retention;
  QLabel* m_usage;
  ElidedLabel* m_folder;
  QPushButton* m_chooseFolder;
  QPointer<QMessageBox> m_confirmation;
};

} // namespace tov
