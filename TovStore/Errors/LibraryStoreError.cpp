/*
 * Gives each reason for refusing a library write its localized message.
 */
#include "TovStore/Errors/LibraryStoreError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(LibraryStoreErrorCase value) {
  switch (value) {
  case LibraryStoreErrorCase::emptyText:
    return localized("内容不能为空");
  case LibraryStoreErrorCase::invalidRule:
    return localized("纠错规则无效");
  case LibraryStoreErrorCase::notFound:
    return localized("条目不存在或已删除");
  case LibraryStoreErrorCase::invalidCategory:
    return localized("人名请在人物页管理");
  }
  // Reached only by a value that is no enumerator; it gives a null string.
  return {};
}

} // namespace tov
