/*
 * Hashes a subtask over text and done, the two members its equality compares, so equal subtasks
 * hash alike, and maps both to JSON.
 */
#include "TovStore/Records/TodoRecord.h"

namespace tov {

size_t qHash(const TodoSubtask& subtask, size_t seed) {
  return qHashMulti(seed, subtask.text, subtask.done);
}

void to_json(json::Json& j, const TodoSubtask& subtask) {
  j = json::Json{{"text", subtask.text}, {"done", subtask.done}};
}

void from_json(const json::Json& j, TodoSubtask& subtask) {
  subtask.text = json::requiredField<QString>(j, "text");
  subtask.done = json::requiredField<bool>(j, "done");
}

} // namespace tov
