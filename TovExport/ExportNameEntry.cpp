/*
 * Equality of the naming values: an entry compares its own four fields, and a naming context
 * compares its four lists, in which the order of entries counts too.
 */
#include "TovExport/ExportNameEntry.h"

#include "TovExport/ExportEquality.h"

namespace tov {

namespace {

auto fieldsOf(const ExportNameEntry& v) {
  return std::tie(v.id, v.title, v.createdAt, v.startedAt);
}
auto fieldsOf(const ExportNamingContext& v) {
  return std::tie(v.meetings, v.people, v.todos, v.cards);
}

} // namespace

bool operator==(const ExportNameEntry& a, const ExportNameEntry& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}
bool operator==(const ExportNamingContext& a, const ExportNamingContext& b) {
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}

} // namespace tov
