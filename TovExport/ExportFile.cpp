/*
 * Compares planned files field by field; an absent audioMeetingID differs from one that is present
 * but empty.
 */
#include "TovExport/ExportFile.h"

#include "TovExport/ExportEquality.h"

namespace tov {

bool operator==(const ExportFile& a, const ExportFile& b) {
  const auto fieldsOf = [](const ExportFile& v) {
    return std::tie(v.path, v.content, v.key, v.audioMeetingID);
  };
  return exportvalues::sameFields(fieldsOf(a), fieldsOf(b));
}

} // namespace tov
