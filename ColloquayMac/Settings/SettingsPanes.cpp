/*
 * Builds the widget behind each settings tab and passes no parent, so the caller has to adopt or
 * delete what it gets. Three panes receive the model; the privacy pane is built without it.
 */
#include "ColloquayMac/Settings/SettingsPanes.h"

#include "ColloquayMac/Settings/PrivacySettingsView.h"
#include "ColloquayMac/Settings/PromptSettingsPane.h"
#include "ColloquayMac/Settings/RecordingExportSettingsPane.h"
#include "ColloquayMac/Settings/ServicesSettingsPane.h"

namespace tov::SettingsPanes {

QWidget* makeServicesPane(AppModel& model) {
  return new ServicesSettingsPane(model);
}

QWidget* makePromptsPane(AppModel& model) {
  return new PromptSettingsPane(model);
}

QWidget* makeRecordingPane(AppModel& model) {
  return new RecordingExportSettingsPane(model);
}

QWidget* makePrivacyPane(AppModel& /*model*/) {
  return new PrivacySettingsView;
}

} // namespace tov::SettingsPanes
