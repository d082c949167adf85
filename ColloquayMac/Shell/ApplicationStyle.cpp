#include "ColloquayMac/Shell/ApplicationStyle.h"

#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>

#include <algorithm>

namespace tov {
namespace {

// Room on each side of a push button's label beyond the base style's own margin, which
// Chinese labels filled edge to edge.
constexpr int labelPadding = 8;

// The arrow of a tool button that opens a menu, the room before it and after it.
constexpr int menuArrowSide = 7;
constexpr int menuArrowGap = 6;
constexpr int menuArrowInset = 3;
constexpr int menuArrowRoom = menuArrowGap + menuArrowSide + menuArrowInset;

// A tool button whose whole face opens its menu. The base style tucks its arrow into the
// bottom corner, below the label's line and over the button's edge.
bool showsMenuArrow(const QStyleOption* option) {
  const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
  return button && (button->features & QStyleOptionToolButton::HasMenu) &&
         !(button->features & QStyleOptionToolButton::MenuButtonPopup);
}

// The prominent button's panel: the outline of the base style's push button (same rectangle,
// same corners) filled flat with the selection colour, darker while pressed; keyboard focus
// draws a ring in the title's colour inside it, since a ring in the accent would vanish.
void drawProminentPanel(const QStyleOptionButton& button, QPainter& painter) {
  const bool pressed = button.state.testAnyFlags(QStyle::State_Sunken | QStyle::State_On);
  const QColor accent = button.palette.color(QPalette::Highlight);
  const QColor fill = pressed ? accent.darker(115) : accent;
  const QRectF panel = QRectF(button.rect).adjusted(0, 1, -1, 0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(0.5, -0.5);
  painter.setPen(fill);
  painter.setBrush(fill);
  painter.drawRoundedRect(panel, 2.0, 2.0);
  if (button.state.testFlag(QStyle::State_HasFocus) &&
      button.state.testFlag(QStyle::State_KeyboardFocusChange)) {
    QColor ring = button.palette.color(QPalette::HighlightedText);
    ring.setAlphaF(0.7f);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(panel.adjusted(2, 2, -2, -2), 1.0, 1.0);
  }
  painter.restore();
}

} // namespace

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
  switch (hint) {
  case SH_DialogButtonBox_ButtonsHaveIcons:
    return 0;
  case SH_LineEdit_PasswordCharacter:
    // The base style's black circle comes from the CJK face as a full-width disc; this dot,
    // missing there, comes from the Latin face.
    return 0x2219;
  default:
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

QIcon ApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                     const QWidget* widget) const {
  switch (standardIcon) {
  case SP_MessageBoxWarning:
  case SP_MessageBoxCritical:
    return Icons::icon(Icons::Symbol::warning,
                       [] { return ColloquayTheme::current(ColloquayTheme::SystemColor::yellow); });
  case SP_MessageBoxInformation:
  case SP_MessageBoxQuestion:
    return Icons::icon(Icons::Symbol::application);
  default:
    return QProxyStyle::standardIcon(standardIcon, option, widget);
  }
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (element == PE_PanelButtonCommand && button) {
    if (isProminent(widget) && button->state.testFlag(State_Enabled)) {
      drawProminentPanel(*button, *painter);
      return;
    }
    if (button->features.testFlag(QStyleOptionButton::DefaultButton)) {
      QStyleOptionButton plain(*button);
      plain.features &= ~QStyleOptionButton::DefaultButton;
      QProxyStyle::drawPrimitive(element, &plain, painter, widget);
      return;
    }
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (element == CE_PushButtonLabel && button && button->state.testFlag(State_Enabled)) {
    const bool prominent = isProminent(widget);
    if (prominent || isDestructive(widget)) {
      QStyleOptionButton titled(*button);
      titled.palette.setColor(QPalette::ButtonText,
                              prominent ? button->palette.color(QPalette::HighlightedText)
                                        : ColloquayTheme::current(ColloquayTheme::SystemColor::red));
      QProxyStyle::drawControl(element, &titled, painter, widget);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

QSize ApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& size, const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_ToolButton && showsMenuArrow(option))
    result.setWidth(result.width() + menuArrowRoom);
  if (type == CT_PushButton) {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (button && !button->text.isEmpty())
      result.setWidth(std::max(result.width(),
                               size.width() + 2 * (pixelMetric(PM_ButtonMargin, option, widget) + labelPadding)));
  }
  return result;
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
  if (control != CC_ToolButton || !showsMenuArrow(option)) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const auto& button = *qstyleoption_cast<const QStyleOptionToolButton*>(option);
  // The face alone, then the label in the room left of the arrow, then the arrow centred on
  // the label's line.
  QStyleOptionToolButton face = button;
  face.features &= ~QStyleOptionToolButton::HasMenu;
  face.text.clear();
  face.icon = QIcon();
  QProxyStyle::drawComplexControl(control, &face, painter, widget);

  const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
  const QRect inner = button.rect.adjusted(frame, frame, -frame, -frame);
  QStyleOptionToolButton label = button;
  label.features &= ~QStyleOptionToolButton::HasMenu;
  label.rect = inner.adjusted(0, 0, -menuArrowRoom, 0);
  drawControl(CE_ToolButtonLabel, &label, painter, widget);

  QStyleOption arrow = button;
  arrow.rect = QRect(inner.right() - menuArrowInset - menuArrowSide + 1,
                     inner.center().y() - menuArrowSide / 2, menuArrowSide, menuArrowSide);
  drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
}

} // namespace tov
