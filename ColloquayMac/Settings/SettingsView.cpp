#include "ColloquayMac/Settings/SettingsView.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Settings/SettingsPanes.h"
#include "ColloquayMac/Shell/Icons.h"
#include "TovCore/Support/Localized.h"

#include <QHBoxLayout>
#include <QTabBar>
#include <QVBoxLayout>

namespace tov {

namespace {

QString title(SettingsView::Tab tab) {
  switch (tab) {
  case SettingsView::Tab::services:
    return localized("服务");
  case SettingsView::Tab::prompts:
    return localized("提示词");
  case SettingsView::Tab::recording:
    return localized("录音与导出");
  case SettingsView::Tab::privacy:
    return localized("隐私");
  }
  return {};
}

Icons::Symbol symbol(SettingsView::Tab tab) {
  switch (tab) {
  case SettingsView::Tab::services:
    return Icons::Symbol::services;
  case SettingsView::Tab::prompts:
    return Icons::Symbol::prompts;
  case SettingsView::Tab::recording:
    return Icons::Symbol::waveform;
  case SettingsView::Tab::privacy:
    return Icons::Symbol::privacy;
  }
  return Icons::Symbol::services;
}

} // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsView"));
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
  // The view is always exactly the tab bar over the current pane.
  m_column->setSizeConstraint(QLayout::SetFixedSize);

  m_tabBar = new QTabBar(this);
  m_tabBar->setObjectName(QStringLiteral("settingsTabs"));
  m_tabBar->setExpanding(false);
  m_tabBar->setDocumentMode(true);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 6, 0, 0);
  bar->addStretch(1);
  bar->addWidget(m_tabBar);
  bar->addStretch(1);
  m_column->addLayout(bar);

  addTab(Tab::services, SettingsPanes::makeServicesPane(model));
  if (model.offersLanguageModels())
    addTab(Tab::prompts, SettingsPanes::makePromptsPane(model));
  addTab(Tab::recording, SettingsPanes::makeRecordingPane(model));
  addTab(Tab::privacy, SettingsPanes::makePrivacyPane(model));

  connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0)
      showTab(static_cast<Tab>(m_tabBar->tabData(index).toInt()));
  });
  showTab(Tab::services);
}

SettingsView::~SettingsView() = default;

QWidget* SettingsView::pane(Tab tab) const {
  for (const auto& [paneTab, pane] : m_panes)
    if (paneTab == tab)
      return pane;
  return nullptr;
}

void SettingsView::addTab(Tab tab, QWidget* pane) {
  const int index = m_tabBar->addTab(Icons::icon(symbol(tab)), title(tab));
  m_tabBar->setTabData(index, static_cast<int>(tab));
  pane->setParent(this);
  pane->setObjectName(pane->objectName().isEmpty()
                          ? QStringLiteral("settingsPane.") + toStored(tab)
                          : pane->objectName());
  pane->hide();
  m_column->addWidget(pane);
  m_panes.append({tab, pane});
}

void SettingsView::showTab(Tab tab) {
  m_tab = tab;
  // Hidden panes take no room in the layout, so the view (and the window) fits this one.
  for (const auto& [paneTab, pane] : m_panes)
    pane->setVisible(paneTab == tab);
  for (int index = 0; index < m_tabBar->count(); ++index)
    if (m_tabBar->tabData(index).toInt() == static_cast<int>(tab))
      m_tabBar->setCurrentIndex(index);
}

} // namespace tov
