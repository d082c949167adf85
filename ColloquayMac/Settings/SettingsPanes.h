#pragma once

class QWidget;

namespace tov {

class AppModel;

// Where each tab of the settings window gets its pane: one factory per tab, each making a
// fresh pane of its fixed size that reads `model` itself.
namespace SettingsPanes {

[[nodiscard]] QWidget* makeServicesPane(AppModel& model);
[[nodiscard]] QWidget* makePromptsPane(AppModel& model);
[[nodiscard]] QWidget* makeRecordingPane(AppModel& model);
[[nodiscard]] QWidget* makePrivacyPane(AppModel& model);

} // namespace SettingsPanes

} // namespace tov
