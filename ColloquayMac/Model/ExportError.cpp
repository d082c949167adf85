/*
 * Maps each export error case to its localized message; a value outside the enumeration gives an
 * empty text.
 */
#include "ColloquayMac/Model/ExportError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(ExportErrorCase value) {
  switch (value) {
  case ExportErrorCase::meetingNotFound:
    return localized("会议不存在或已移动");
  case ExportErrorCase::projectNotFound:
    return localized("项目不存在");
  }
  return {};
}

} // namespace tov
