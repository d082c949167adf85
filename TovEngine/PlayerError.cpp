/*
 * Maps a playback failure to its localized text; values outside the enum are undefined behaviour.
 */
#include "TovEngine/PlayerError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(PlayerFailure failure) {
  switch (failure) {
  case PlayerFailure::unreadable:
    return localized("无法读取录音文件");
  }
  Q_UNREACHABLE();
}

} // namespace tov
