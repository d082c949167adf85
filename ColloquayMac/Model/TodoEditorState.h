#pragma once

#include "TovStore/Records/TodoRecord.h"

#include <optional>

namespace tov {

// The working copy of one todo row's editor: the stored todo as last delivered, the draft
// the fields edit, and the record the draft was last brought in line with.
struct TodoEditorState {
  TodoRecord todo;
  TodoRecord draft;
  TodoRecord baseline;

  explicit TodoEditorState(const TodoRecord& record);

  [[nodiscard]] bool isDirty() const { return draft != baseline; }
  // What "保存" stores: the task trimmed, status and completion as stored now (a done tick
  // made meanwhile is kept). None when the task is empty.
  [[nodiscard]] std::optional<TodoRecord> recordToSave() const;
  void markSaved(const TodoRecord& stored);
  // Whether step `index` may be ticked on its own: the stored steps, the baseline's and the
  // draft's agree in number and the step's stored text is the baseline's.
  [[nodiscard]] bool canStoreStepDone(qsizetype index) const;
  // The stored todo with that step's done flag changed.
  [[nodiscard]] TodoRecord stepDoneRecord(qsizetype index, bool done) const;
  void markStepDone(qsizetype index, bool done);
  // A new stored version replaces a clean editor.
  void follow(const TodoRecord& newer);
};

} // namespace tov
