/*
 * Picks the localized display text of a mode; a value outside the enum gives an empty string.
 */
#include "TovProviders/Speech/ChatAudioContextMode.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString label(ChatAudioContextMode mode) {
  switch (mode) {
  case ChatAudioContextMode::none:
    return localized("不支持");
  case ChatAudioContextMode::system:
    return localized("系统消息");
  }
  return {};
}

} // namespace tov
