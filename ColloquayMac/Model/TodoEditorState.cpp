#include "ColloquayMac/Model/TodoEditorState.h"

#include "TovCore/Support/Text.h"

namespace tov {

TodoEditorState::TodoEditorState(const TodoRecord& record)
    : todo(record), draft(record), baseline(record) {}

std::optional<TodoRecord> TodoEditorState::recordToSave() const {
  TodoRecord record = draft;
  record.task = text::trimmed(record.task);
  if (record.task.isEmpty())
    return std::nullopt;
  record.status = todo.status;
  record.completedAt = todo.completedAt;
  return record;
}

void TodoEditorState::markSaved(const TodoRecord& stored) {
  draft = stored;
  baseline = stored;
}

bool TodoEditorState::canStoreStepDone(qsizetype index) const {
  const qsizetype count = todo.subtasks.size();
  return baseline.subtasks.size() == count && draft.subtasks.size() == count && index >= 0 &&
         index < count && todo.subtasks[index].text == baseline.subtasks[index].text;
}

// The index is not checked here; canStoreStepDone() must have accepted it.
TodoRecord TodoEditorState::stepDoneRecord(qsizetype index, bool done) const {
  TodoRecord record = todo;
  record.subtasks[index].done = done;
  return record;
}

// Changing both copies keeps a stored tick from making the editor dirty, while other edits stay
// pending.
void TodoEditorState::markStepDone(qsizetype index, bool done) {
  draft.subtasks[index].done = done;
  baseline.subtasks[index].done = done;
}

void TodoEditorState::follow(const TodoRecord& newer) {
  const bool clean = !isDirty();
  todo = newer;
  if (clean) {
    draft = newer;
    baseline = newer;
  }
}

} // namespace tov
