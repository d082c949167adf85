/*
 * Turns an import problem into localized text through a switch without a default, which lets
 * compiler warnings point out an enumerator added later; the empty string at the end answers only
 * a value outside the enumeration.
 */
#include "ColloquayMac/Model/ImportProblem.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString message(ImportProblem problem) {
  switch (problem) {
  case ImportProblem::unsupported:
    return localized("不支持的文件类型，将跳过");
  case ImportProblem::unreadable:
    return localized("无法读取音频，将跳过");
  case ImportProblem::noReadPermission:
    return localized("没有读取权限，将跳过");
  case ImportProblem::notAFile:
    return localized("不是普通文件，将跳过");
  case ImportProblem::noAudio:
    return localized("文件里没有声音，将跳过");
  case ImportProblem::tooShort:
    return localized("录音太短，将跳过");
  case ImportProblem::writeFailed:
    return localized("磁盘空间不足或无法写入");
  case ImportProblem::failed:
    return localized("导入时出错，可以重试");
  }
  return {};
}

} // namespace tov
