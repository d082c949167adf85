/*
 * Words the refusals of a project write; the notFound text speaks of a project even when the
 * meeting to move is missing.
 */
#include "TovStore/Errors/ProjectStoreError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(ProjectStoreErrorCase value) {
  switch (value) {
  case ProjectStoreErrorCase::emptyName:
    return localized("项目名称不能为空");
  case ProjectStoreErrorCase::systemProject:
    return localized("「未分类」不能改名或删除");
  case ProjectStoreErrorCase::notFound:
    return localized("项目不存在或已删除");
  }
  return {};
}

} // namespace tov
