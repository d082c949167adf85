#pragma once

#include "ColloquayMac/Model/RenameRequest.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tov {

class AppModel;

// "重命名会议": the meeting's title in a field, with "取消" (Esc) and "保存" (Return, off
// while the trimmed title is empty). Saving stores the title, trimmed, as set by hand and
// closes the sheet; a refused title keeps it open with the text as typed (the model reports
// other failures). The main window opens it for the model's rename request and clears the
// request when it closes. Main thread.
class RenameMeetingSheet : public QDialog {
  Q_OBJECT
public:
  RenameMeetingSheet(AppModel& model, RenameRequest request, QWidget* parent = nullptr);
  ~RenameMeetingSheet() override;

  [[nodiscard]] QLineEdit& titleField() const { return *m_title; }
  [[nodiscard]] QPushButton& saveButton() const { return *m_save; }

  void save();

private:
  void refresh();

  AppModel& m_model;
  const RenameRequest m_request;
  QLineEdit* m_title;
  QPushButton* m_save;
};

} // namespace tov
