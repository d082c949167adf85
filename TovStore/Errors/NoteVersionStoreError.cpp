/*
 * Words the two refusals of a note version write; a value outside the enum gives a null string.
 */
#include "TovStore/Errors/NoteVersionStoreError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(NoteVersionStoreErrorCase value) {
  switch (value) {
  case NoteVersionStoreErrorCase::emptyBody:
    return localized("纪要内容为空");
  case NoteVersionStoreErrorCase::versionNotFound:
    return localized("找不到该纪要版本");
  }
  return {};
}

} // namespace tov
