/*
 * Turns an import failure into a short localised reason; it names no file, so a caller that needs
 * the path adds it.
 */
#include "TovAudio/AudioFileImportError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(AudioFileImportFailure failure) {
  switch (failure) {
  case AudioFileImportFailure::unreadable:
    return localized("无法读取该文件");
  case AudioFileImportFailure::noReadPermission:
    return localized("没有读取该文件的权限");
  case AudioFileImportFailure::notAFile:
    return localized("不是普通文件");
  case AudioFileImportFailure::noAudioTrack:
    return localized("文件中没有音轨");
  case AudioFileImportFailure::tooShort:
    return localized("音频太短");
  case AudioFileImportFailure::decodeFailed:
    return localized("音频解码失败");
  }
  // Reached only by a value outside the enumerators; gives a null string.
  return {};
}

} // namespace tov
