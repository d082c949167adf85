/*
 * Maps each library section to its localized title; a value outside the enum must not reach the
 * end of the switch.
 */
#include "ColloquayMac/Model/LibraryKind.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString libraryKindTitle(LibraryKind kind) {
  switch (kind) {
  case LibraryKind::people:
    return localized("人员");
  case LibraryKind::todos:
    return localized("待办");
  case LibraryKind::cards:
    return localized("学习卡");
  case LibraryKind::vocabulary:
    return localized("热词与纠错");
  }
  Q_UNREACHABLE();
  return {};
}

} // namespace tov
