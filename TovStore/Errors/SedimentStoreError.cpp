/*
 * Words the refusals of a knowledge write; notFound has one text for a missing meeting, candidate
 * or person.
 */
#include "TovStore/Errors/SedimentStoreError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(SedimentStoreErrorCase value) {
  switch (value) {
  case SedimentStoreErrorCase::notFound:
    return localized("会议、候选或人物不存在");
  case SedimentStoreErrorCase::wrongGroup:
    return localized("候选类型不符");
  case SedimentStoreErrorCase::alreadyDecided:
    return localized("候选已处理");
  }
  return {};
}

} // namespace tov
