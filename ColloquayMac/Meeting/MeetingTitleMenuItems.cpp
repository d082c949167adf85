/*
 * Adds one meeting's title actions to a menu, with labels and enabled states read from the model
 * during the call, so a menu that is kept shows the old state until it is filled again.
 */
#include "ColloquayMac/Meeting/MeetingTitleMenuItems.h"

#include "ColloquayMac/Model/AppModel.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/MeetingTitleMenuState.h"

#include <QMenu>
#include <QPointer>

namespace tov::MeetingTitleMenuItems {

void addTo(QMenu& menu, AppModel& model, const MeetingRecord& meeting,
           const std::function<void()>& openSettings) {
  const bool isRegenerating = model.regeneratingTitles().contains(meeting.id);
  const MeetingTitleMenuState state = MeetingTitleMenuState::make(model.hasLLMProvider(), isRegenerating);
  // Copied into the action, because the meeting reference need not live until the item is
  // triggered.
  const RenameRequest request{meeting.id, meeting.title};
  QAction* rename = menu.addAction(localized("重命名…"), &model,
                                   [&model, request] { model.setRenameRequest(request); });
  rename->setEnabled(state.renameEnabled);
  const QString id = meeting.id;
  QAction* regenerate = menu.addAction(MeetingTitleMenuState::regenerateTitleLabel(isRegenerating), &model,
                                       [&model, id] { model.regenerateTitle(id); });
  regenerate->setEnabled(state.regenerateEnabled);
  if (state.regenerateHint) {
    // The hint is an action without a handler, disabled so that it reads as plain text.
    menu.addAction(*state.regenerateHint)->setEnabled(false);
    menu.addAction(localized("打开设置"), &menu, openSettings);
  }
}

} // namespace tov::MeetingTitleMenuItems
