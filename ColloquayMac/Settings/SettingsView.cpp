#include "ColloquayMac/Settings/SettingsView.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Settings/SettingsPanes.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/ScreenRoom.h"
#include "TovCore/Support/Localized.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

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

// The tab bar: the current tab filled with the selection colour, as the chosen segment of a
// segmented control is, the others bare (the style's raised tab is hardly told from the
// rest in dark). Colours are read while painting.
class SettingsTabBar final : public QTabBar {
public:
  using QTabBar::QTabBar;

protected:
  [[nodiscard]] QSize tabSizeHint(int index) const override {
    const QSize content = contentSize(index);
    return {content.width() + 2 * horizontalPadding, content.height() + 2 * verticalPadding};
  }
  [[nodiscard]] QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

  // Only the keyboard's focus is ringed, as on a button: the window hands its first control
  // the focus as it opens, and a click gives it too.
  void focusInEvent(QFocusEvent* event) override {
    m_focusFromKeyboard = event->reason() == Qt::TabFocusReason ||
                          event->reason() == Qt::BacktabFocusReason ||
                          event->reason() == Qt::ShortcutFocusReason;
    QTabBar::focusInEvent(event);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPalette& colours = palette();
    for (int index = 0; index < count(); ++index) {
      QStyleOptionTab option;
      initStyleOption(&option, index);
      const bool current = index == currentIndex();
      const QRectF box = QRectF(tabRect(index)).adjusted(2.5, 2.5, -2.5, -2.5);
      if (current) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.color(QPalette::Highlight));
        painter.drawRoundedRect(box, cornerRadius, cornerRadius);
      } else if (option.state & QStyle::State_MouseOver) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill));
        painter.drawRoundedRect(box, cornerRadius, cornerRadius);
      }
      if (current && hasFocus() && m_focusFromKeyboard) {
        painter.setPen(QPen(colours.color(QPalette::Link), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), cornerRadius + 2, cornerRadius + 2);
      }
      const QSize content = contentSize(index);
      const QRect inner = tabRect(index);
      QRect area(QPoint(0, 0), content);
      area.moveCenter(inner.center());
      const QPixmap icon = tabIcon(index).pixmap(iconSize(), devicePixelRatio(),
                                                 current ? QIcon::Selected : QIcon::Normal);
      painter.drawPixmap(QRect(QPoint(area.left(), area.center().y() - iconSize().height() / 2 + 1),
                               iconSize()),
                         icon);
      painter.setPen(colours.color(current ? QPalette::HighlightedText : QPalette::WindowText));
      painter.drawText(area.adjusted(iconSize().width() + iconSpacing, 0, 0, 0),
                       Qt::AlignLeft | Qt::AlignVCenter, tabText(index));
    }
  }

private:
  static constexpr int horizontalPadding = 12;
  static constexpr int verticalPadding = 6;
  static constexpr int iconSpacing = 6;
  static constexpr qreal cornerRadius = 6;

  bool m_focusFromKeyboard = false;

  // The icon and title of a tab side by side.
  [[nodiscard]] QSize contentSize(int index) const {
    const QSize icon = iconSize();
    const QFontMetrics metrics = fontMetrics();
    return {icon.width() + iconSpacing + metrics.horizontalAdvance(tabText(index)),
            std::max(icon.height(), metrics.height())};
  }
};

} // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsView"));
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);

  m_tabBar = new SettingsTabBar(this);
  m_tabBar->setObjectName(QStringLiteral("settingsTabs"));
  m_tabBar->setExpanding(false);
  m_tabBar->setDocumentMode(true);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, barTopMargin, 0, 0);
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
  setFixedSize(sizeHint());
}

SettingsView::~SettingsView() = default;

QSize SettingsView::sizeHint() const {
  // One size whichever tab is shown, so that the tab bar stays under the pointer: that of the
  // largest pane, where the screen has the room.
  const QSize preferred(m_paneSizes.width(),
                        m_tabBar->sizeHint().height() + barTopMargin + m_paneSizes.height());
  return preferred.boundedTo(roomOnScreen(*window()));
}

QSize SettingsView::minimumSizeHint() const {
  return sizeHint();
}

void SettingsView::showEvent(QShowEvent* event) {
  // The window may come on another screen than the one the view was made for.
  setFixedSize(sizeHint());
  QWidget::showEvent(event);
}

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
  // A pane fixes the size it is laid out for; here it fills the view's one size instead, and
  // shrinks with it on a small screen.
  m_paneSizes = m_paneSizes.expandedTo(pane->size());
  pane->setMinimumSize(0, 0);
  pane->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  m_column->addWidget(pane);
  m_panes.append({tab, pane});
}

void SettingsView::showTab(Tab tab) {
  m_tab = tab;
  // Only the current pane shows; it fills the view.
  for (const auto& [paneTab, pane] : m_panes)
    pane->setVisible(paneTab == tab);
  for (int index = 0; index < m_tabBar->count(); ++index)
    if (m_tabBar->tabData(index).toInt() == static_cast<int>(tab))
      m_tabBar->setCurrentIndex(index);
}

} // namespace tov
