/*
 * Compares export values field by field and measures a meeting. Each operator== passes two tuples
 * from the matching fieldsOf overload to sameFields, so a field missing from fieldsOf would not
 * count as a difference.
 */
#include "TovExport/ExportMeeting.h"

#include "TovExport/ExportEquality.h"

namespace tov {

namespace {

auto fieldsOf(const ExportOutlineNode& v) {
  return std::tie(v.title, v.anchorMs, v.points);
}
auto fieldsOf(const ExportSegment& v) {
  return std::tie(v.startMs, v.speaker, v.text);
}
auto fieldsOf(const ExportMeeting& v) {
  return std::tie(v.id, v.title, v.startedAt, v.endedAt, v.createdAt, v.noteBody, v.noteLabel,
                  v.outline, v.segments, v.personIDs, v.hasAudio);
}

} // namespace

// With no end the start stands in for it, giving zero. An end 1,500 ms before the start gives -1,
// not -2.
std::chrono::seconds ExportMeeting::length() const {
  // Integer division truncates toward zero.
  return std::chrono::seconds(startedAt.msecsTo(endedAt.value_or(startedAt)) / 1000);
}

bool operator==(const ExportOutlineNode& a, const ExportOutlineNode& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}
bool operator==(const ExportSegment& a, const ExportSegment& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}
bool operator==(const ExportMeeting& a, const ExportMeeting& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}

} // namespace tov
