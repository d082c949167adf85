#include "TovExport/ExportLibraryItems.h"

#include "TovExport/ExportEquality.h"

namespace tov {

namespace {

// The tuple holds references into v and must not outlive it. A field left out of the tie would be
// ignored by equality.
auto fieldsOf(const ExportPerson& v) {
  return std::tie(v.id, v.name, v.aliases, v.role, v.organization, v.note, v.createdAt,
                  v.meetingIDs);
}
auto fieldsOf(const ExportSubtask& v) {
  return std::tie(v.text, v.done);
}
auto fieldsOf(const ExportTodo& v) {
  return std::tie(v.id, v.task, v.owner, v.due, v.isDone, v.subtasks, v.note,
                  v.sourceMeetingID, v.sourceTitle, v.sourceTime, v.createdAt);
}
auto fieldsOf(const ExportCard& v) {
  return std::tie(v.id, v.type, v.title, v.summary, v.holder, v.reusableLine, v.tags,
                  v.sourceMeetingID, v.sourceTitle, v.sourceTime, v.createdAt);
}

} // namespace

bool operator==(const ExportPerson& a, const ExportPerson& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}
bool operator==(const ExportSubtask& a, const ExportSubtask& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}
bool operator==(const ExportTodo& a, const ExportTodo& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}
bool operator==(const ExportCard& a, const ExportCard& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}

} // namespace tov
