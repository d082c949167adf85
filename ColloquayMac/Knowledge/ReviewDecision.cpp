/*
 * Gives the card and the tab one path for a decision, so that each write ends in either an undo
 * banner or an error message.
 */
#include "ColloquayMac/Knowledge/ReviewDecision.h"

#include "ColloquayMac/Model/AppModel.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/MeetingSediment.h"

namespace tov {

std::optional<SedimentUndo> runReviewDecision(
    AppModel& model, const QString& message,
    const std::function<SedimentUndo(const AppDatabase& database, const QDateTime& now)>& write) {
  const std::shared_ptr<AppDatabase> database = model.environment().engine->database();
  SedimentUndo undo;
  try {
    // One UTC time is passed for the whole decision.
    undo = write(*database, QDateTime::currentDateTimeUtc());
  } catch (const std::exception& error) {
    model.setErrorMessage(localized("操作失败：%@", describeError(error)));
    return std::nullopt;
  }
  // Reached only after a successful write, whose result tells the banner's action what to reverse.
  model.showUndoToast(message, model.undoSedimentStatusChange(undo));
  return undo;
}

} // namespace tov
