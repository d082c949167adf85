#pragma once

#include "ColloquayMac/Model/TodoEditorState.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tov {

class AppModel;
class LabeledTextField;
class SourceMeetingLabel;

// The expanded row of one todo: the done checkbox and summary as in the list, then the
// editor of task, owner, due time and steps with "添加步骤", "删除待办" and "保存". Built
// only when its row expands; the working copy is the page's, so collapsing keeps the draft.
// Store calls are synchronous on the main thread.
class TodoRow : public QWidget {
  Q_OBJECT
public:
  TodoRow(AppModel& model, std::shared_ptr<TodoEditorState> editor,
          std::function<void()> collapse, QWidget* parent = nullptr);
  ~TodoRow() override;

  [[nodiscard]] const TodoEditorState& editor() const { return *m_editor; }
  // The stored todo changed: a clean editor takes it.
  void setTodo(const TodoRecord& todo);
  void save();
  void setSubtaskDone(qsizetype index, bool done);

Q_SIGNALS:
  // The row's height may have changed (steps added or removed).
  void resized();

private:
  void showSummary();
  void showEditor();
  void rebuildSteps();
  void refreshSave();
  void confirmDelete();

  AppModel& m_model;
  std::shared_ptr<TodoEditorState> m_editor;
  std::function<void()> m_collapse;

  QCheckBox* m_done;
  QLabel* m_task;
  QLabel* m_owner;
  QLabel* m_due;
  SourceMeetingLabel* m_source;
  LabeledTextField* m_taskField;
  LabeledTextField* m_ownerField;
  LabeledTextField* m_dueField;
  QVBoxLayout* m_steps;
  QPushButton* m_save;
};

// Sets a todo's done state in the store now; "保存失败" on the model on failure.
void storeTodoDone(AppModel& model, const QString& todoID, bool done);

} // namespace tov
