#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tov {

class AppModel;

// "删除这场会议的录音？": deletes the pending meeting's audio through the model, optionally
// after saving a copy ("先导出原音频", off each time the sheet opens). While the model
// deletes, the toggle and both buttons are off and Esc does nothing; the sheet never closes
// itself: it goes when the model clears the pending deletion ("取消", or the end of the
// run). "删除录音" takes no Return. It also gives the model the save panel that asks where
// the copy goes, proposing the model's file name. Main thread.
class DeleteRecordingSheet : public QDialog {
  Q_OBJECT
public:
  explicit DeleteRecordingSheet(AppModel& model, QWidget* parent = nullptr);
  ~DeleteRecordingSheet() override;

  [[nodiscard]] QCheckBox& exportFirst() const { return *m_exportFirst; }
  [[nodiscard]] QPushButton& cancelButton() const { return *m_cancel; }
  [[nodiscard]] QPushButton& deleteButton() const { return *m_delete; }
  // Empty while not busy.
  [[nodiscard]] QString busyText() const;

  // "取消" and Esc: drop the pending deletion, unless it runs.
  void reject() override;

private:
  void refresh();

  AppModel& m_model;
  QCheckBox* m_exportFirst;
  QWidget* m_busy;
  QLabel* m_busyText;
  QPushButton* m_cancel;
  QPushButton* m_delete;
};

} // namespace tov
