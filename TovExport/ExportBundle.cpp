/*
 * Ties the fields of both bundles in declaration order and lets exportvalues::sameFields compare
 * them, stopping at the first difference.
 */
#include "TovExport/ExportBundle.h"

#include "TovExport/ExportEquality.h"

namespace tov {

bool operator==(const ExportBundle& a, const ExportBundle& b) {
  const auto fieldsOf = [](const ExportBundle& v) {
    return std::tie(v.projectName, v.meetings, v.people, v.todos, v.cards, v.naming, v.content);
  };
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}

} // namespace tov
