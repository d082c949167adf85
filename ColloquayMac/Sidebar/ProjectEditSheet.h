#pragma once

#include "TovStore/Records/ProjectRecord.h"

#include <QDialog>

#include <optional>

class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tov {

class AppModel;

// The sheet that creates a project or edits one's name and note. It writes to the store
// itself (synchronously, on the main thread) and closes on success, announcing the saved
// project; a failure becomes the model's error message and the sheet stays open with the
// fields as typed. Open it window-modal with open().
class ProjectEditSheet : public QDialog {
  Q_OBJECT
public:
  // `project`: none creates a new project.
  ProjectEditSheet(AppModel& model, std::optional<ProjectRecord> project,
                   QWidget* parent = nullptr);
  ~ProjectEditSheet() override;

  [[nodiscard]] QLineEdit* nameField() const { return m_name; }
  [[nodiscard]] QPlainTextEdit* noteField() const { return m_note; }
  [[nodiscard]] QPushButton* confirmButton() const { return m_confirm; }
  [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }

  // Creates or updates the project; closes on success.
  void save();

Q_SIGNALS:
  // After a successful save: the new project, or the edited one as it was opened.
  void saved(const tov::ProjectRecord& project);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void updateConfirm();

  AppModel& m_model;
  std::optional<ProjectRecord> m_project;
  QLineEdit* m_name;
  QPlainTextEdit* m_note;
  QPushButton* m_confirm;
  QPushButton* m_cancel;
};

} // namespace tov
