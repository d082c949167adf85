/*
 * Words the refusals of a replacement across meetings; takeBackPending alone tells of changes
 * already made that still stand.
 */
#include "TovStore/Errors/ReplacementStoreError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(ReplacementStoreErrorCase value) {
  switch (value) {
  case ReplacementStoreErrorCase::notFound:
    return localized("要替换的文字已不存在");
  case ReplacementStoreErrorCase::invalidPlan:
    return localized("同一会议重复出现");
  case ReplacementStoreErrorCase::takeBackPending:
    return localized("已做的修改将在下次启动时撤回");
  }
  return {};
}

} // namespace tov
