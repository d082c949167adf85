/*
 * Derives the title menu's flags and hint from two booleans; a missing model service is tested
 * first, so its hint appears even while a regeneration is marked as running.
 */
#include "TovEngine/MeetingTitleMenuState.h"

#include "TovCore/Support/Localized.h"

namespace tov {

MeetingTitleMenuState MeetingTitleMenuState::make(bool hasLLM, bool isRegenerating) {
  if (!hasLLM)
    return {.renameEnabled = true, .regenerateEnabled = false,
            .regenerateHint = localized("需要大模型服务")};
  return {.renameEnabled = true, .regenerateEnabled = !isRegenerating, .regenerateHint = std::nullopt};
}

QString MeetingTitleMenuState::regenerateTitleLabel(bool isRegenerating) {
  return isRegenerating ? localized("正在提炼标题…") : localized("重新提炼标题");
}

} // namespace tov
