#include "ColloquayMac/Settings/SettingsPanes.h"

#include "ColloquayMac/Settings/PrivacySettingsView.h"
#include "ColloquayMac/Settings/ServicesSettingsPane.h"
#include "ColloquayMac/Shell/PlaceholderPage.h"
#include "TovCore/Support/Localized.h"

namespace tov::SettingsPanes {

namespace {

QWidget* makePlaceholder(const QString& title, const QString& caption, QSize size) {
  auto* pane = new PlaceholderPage(title, caption);
  pane->setFixedSize(size);
  return pane;
}

} // namespace

QWidget* makeServicesPane(AppModel& model) {
  return new ServicesSettingsPane(model);
}

QWidget* makePromptsPane(AppModel& /*model*/) {
  return makePlaceholder(localized("提示词"), localized("输出语言和提示词模板的设置将显示在这里"),
                         QSize(760, 556));
}

QWidget* makeRecordingPane(AppModel& /*model*/) {
  return makePlaceholder(localized("录音与导出"), localized("录音保留和默认导出文件夹的设置将显示在这里"),
                         QSize(560, 340));
}

QWidget* makePrivacyPane(AppModel& /*model*/) {
  return new PrivacySettingsView;
}

} // namespace tov::SettingsPanes
