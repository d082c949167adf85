#include "ColloquayMac/Shell/ApplicationStyle.h"

#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>
#include <QStyleOptionToolButton>

#include <algorithm>

namespace tov {
namespace {

// Room on each side of a push button's label beyond the base style's own margin, which
// Chinese labels filled edge to edge.
constexpr int labelPadding = 8;

// The arrow of a tool button that opens a menu and the room before it: the arrow follows
// its label closely, the two centred together in the button.
constexpr int menuArrowSide = 7;
constexpr int menuArrowGap = 3;
constexpr int menuArrowRoom = menuArrowGap + menuArrowSide;

// A tool button whose whole face opens its menu. The base style tucks its arrow into the
// bottom corner, below the label's line and over the button's edge.
bool showsMenuArrow(const QStyleOption* option) {
  const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
  return button && (button->features & QStyleOptionToolButton::HasMenu) &&
         !(button->features & QStyleOptionToolButton::MenuButtonPopup);
}

// The width of a tool button's label as the base style lays it out: its text, or its symbol,
// or the symbol and 4 pixels before the text beside it.
int menuLabelWidth(const QStyleOptionToolButton& button) {
  const int text = QFontMetrics(button.font).size(Qt::TextShowMnemonic, button.text).width();
  const int symbol = button.icon.isNull() ? 0 : button.iconSize.width();
  switch (button.toolButtonStyle) {
  case Qt::ToolButtonTextOnly:
    return text;
  case Qt::ToolButtonIconOnly:
    return symbol;
  case Qt::ToolButtonTextBesideIcon:
    return symbol > 0 ? symbol + 4 + text : text;
  case Qt::ToolButtonTextUnderIcon:
  case Qt::ToolButtonFollowStyle:
    return std::max(symbol, text);
  }
  return text;
}

// A colour a share of the way from `from` to `to`.
QColor blended(const QColor& from, const QColor& to, qreal share) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

// How far a plain control's fill goes towards black while pressed or on: far enough to tell
// at a glance (1.6:1 from the resting fill on light, 1.4:1 on dark, where the fill can only go
// down towards the window), not so far that a red title no longer reads on it.
qreal pressedShade(const QColor& fill) {
  return fill.lightness() < 128 ? 0.5 : 0.2;
}

bool isPressed(const QStyleOption& option) {
  return option.state.testAnyFlags(QStyle::State_Sunken | QStyle::State_On);
}

// A button's panel, flat in both appearances: the outline of the base style's push button
// (same rectangle, same corners) filled in one colour. The prominent one is filled with the
// selection colour, darker while pressed, and keyboard focus draws a ring in the title's
// colour inside it, since a ring in the accent would vanish. Any other is filled with the
// button colour, darker while pressed or on, and framed in the field border, which stands at
// 3:1 from the window (disabled, in its softer value); keyboard focus frames it in the accent.
void drawFlatPanel(const QStyleOption& option, bool prominent, QPainter& painter) {
  const QPalette& palette = option.palette;
  const bool enabled = option.state.testFlag(QStyle::State_Enabled);
  const bool pressed = isPressed(option);
  const bool keyboardFocus = enabled && option.state.testFlag(QStyle::State_HasFocus) &&
                             option.state.testFlag(QStyle::State_KeyboardFocusChange);
  QColor fill;
  QColor frame;
  if (prominent) {
    const QColor accent = palette.color(QPalette::Highlight);
    fill = pressed ? accent.darker(115) : accent;
    frame = fill;
  } else {
    const QColor button = palette.color(QPalette::Button);
    fill = pressed ? ApplicationStyle::pressedFill(button, palette) : button;
    frame = !enabled        ? palette.color(QPalette::Disabled, QPalette::Mid)
            : keyboardFocus ? palette.color(QPalette::Link)
                            : palette.color(QPalette::Mid);
  }
  const QRectF panel = QRectF(option.rect).adjusted(0, 1, -1, 0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(0.5, -0.5);
  painter.setPen(frame);
  painter.setBrush(fill);
  painter.drawRoundedRect(panel, 2.0, 2.0);
  if (keyboardFocus) {
    // A second ring inside, as fields mark the focus.
    QColor ring = frame;
    qreal inset = 1;
    if (prominent) {
      ring = palette.color(QPalette::HighlightedText);
      ring.setAlphaF(0.7f);
      inset = 2;
    }
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(panel.adjusted(inset, inset, -inset, -inset), 1.0, 1.0);
  }
  painter.restore();
}

// A scroll bar's parts without arrow buttons: the groove is the whole bar and the handle
// moves along all of it, as long as the visible share of the range.
QRect scrollBarPart(const QStyleOptionSlider& bar, QStyle::SubControl part, int shortestHandle) {
  const QRect all = bar.rect;
  const bool horizontal = bar.orientation == Qt::Horizontal;
  const int length = horizontal ? all.width() : all.height();
  int handleLength = length;
  const qint64 range = qint64(bar.maximum) - bar.minimum;
  if (range > 0) {
    handleLength = static_cast<int>(qint64(bar.pageStep) * length / (range + bar.pageStep));
    handleLength = std::clamp(handleLength, std::min(shortestHandle, length), length);
  }
  const int handleStart = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                          length - handleLength, bar.upsideDown);
  const auto along = [&](int start, int extent) {
    return horizontal ? QRect(all.left() + start, all.top(), extent, all.height())
                      : QRect(all.left(), all.top() + start, all.width(), extent);
  };
  QRect result;
  switch (part) {
  case QStyle::SC_ScrollBarGroove:
    result = all;
    break;
  case QStyle::SC_ScrollBarSlider:
    result = along(handleStart, handleLength);
    break;
  case QStyle::SC_ScrollBarSubPage:
    result = along(0, handleStart);
    break;
  case QStyle::SC_ScrollBarAddPage:
    result = along(handleStart + handleLength, length - handleStart - handleLength);
    break;
  default:  // the arrow buttons and the first and last positions take no room
    return {};
  }
  return QStyle::visualRect(bar.direction, all, result);
}

// A flat scroll bar: no groove of its own (what lies behind shows through) and a handle with
// round ends in the field border's colour, darker (lighter on dark) while hovered or dragged.
void drawFlatScrollBar(const QStyleOptionSlider& bar, const QRect& handle, QPainter& painter) {
  if (bar.maximum == bar.minimum || handle.isEmpty())
    return;
  const bool active = bar.activeSubControls.testFlag(QStyle::SC_ScrollBarSlider) &&
                      bar.state.testAnyFlags(QStyle::State_MouseOver | QStyle::State_Sunken);
  const QColor rest = bar.palette.color(QPalette::Mid);
  const QColor colour = active ? blended(rest, bar.palette.color(QPalette::Active, QPalette::WindowText), 0.35)
                               : rest;
  constexpr int across = 3;
  constexpr int along = 2;
  const QRectF shape = bar.orientation == Qt::Horizontal
                           ? QRectF(handle).adjusted(along, across, -along, -across)
                           : QRectF(handle).adjusted(across, along, -across, -along);
  const qreal radius = std::min(shape.width(), shape.height()) / 2;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawRoundedRect(shape, radius, radius);
  painter.restore();
}

// A slider's round handle, and the room across the slider that holds it; the track, a frame
// round a line of the field colour.
constexpr int sliderHandleSide = 14;
constexpr int sliderThickness = 18;
constexpr int sliderTrackThickness = 6;
// A progress bar without its text is a track like a slider's, a little thicker.
constexpr int progressTrackThickness = 8;

// A track in the one flat style, a slider's or a progress bar's, with rounded ends: the field
// colour framed in the field border (3:1 from the window), and over it the part done or played
// filled in the accent as a line colour, which stands at 3:1 from the field colour and from the
// window alike; a fill of one hue beside another told neither apart. Disabled, the frame is the
// softer one and nothing is filled.
void drawTrack(const QRectF& track, const QRectF& done, const QPalette& palette, bool enabled,
               QPainter& painter) {
  // Short of round: the middle of each end runs straight, where a one-pixel frame keeps its
  // whole colour (round, it fell under 3:1 there).
  const qreal radius = std::max(std::min(track.width(), track.height()) / 2 - 1, 1.0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(enabled ? palette.color(QPalette::Mid) : palette.color(QPalette::Disabled, QPalette::Mid), 1));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  if (enabled && !done.isEmpty()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Link));
    painter.drawRoundedRect(done, radius, radius);
  }
  painter.restore();
}

// A progress bar's track with the share done filled from the end it starts at: the left (the
// right in a right-to-left layout), or the bottom of an upright bar, or the other end inverted.
void drawFlatProgressBar(const QStyleOptionProgressBar& bar, QPainter& painter) {
  const QRectF track(bar.rect);
  const qreal share = std::clamp(double(qint64(bar.progress) - bar.minimum) /
                                     double(qint64(bar.maximum) - bar.minimum),
                                 0.0, 1.0);
  QRectF done = track;
  if (bar.state.testFlag(QStyle::State_Horizontal)) {
    done.setWidth(track.width() * share);
    if ((bar.direction == Qt::RightToLeft) != bar.invertedAppearance)
      done.moveRight(track.right());
  } else {
    done.setHeight(track.height() * share);
    if (!bar.invertedAppearance)
      done.moveBottom(track.bottom());
  }
  drawTrack(track, share > 0 ? done : QRectF(), bar.palette, bar.state.testFlag(QStyle::State_Enabled),
            painter);
}

// A slider's parts: the groove is the whole slider; the handle, a square the circle fills,
// moves along all of it, centred across it.
QRect sliderPart(const QStyleOptionSlider& slider, QStyle::SubControl part) {
  const QRect all = slider.rect;
  const bool horizontal = slider.orientation == Qt::Horizontal;
  const int length = horizontal ? all.width() : all.height();
  const int across = horizontal ? all.height() : all.width();
  const int side = std::min({sliderHandleSide, length, across});
  switch (part) {
  case QStyle::SC_SliderGroove:
    return all;
  case QStyle::SC_SliderHandle: {
    const int start = QStyle::sliderPositionFromValue(slider.minimum, slider.maximum,
                                                      slider.sliderPosition, length - side,
                                                      slider.upsideDown);
    const int middle = (across - side) / 2;
    const QRect handle = horizontal ? QRect(all.left() + start, all.top() + middle, side, side)
                                    : QRect(all.left() + middle, all.top() + start, side, side);
    return QStyle::visualRect(slider.direction, all, handle);
  }
  default:
    return {};
  }
}

// A flat slider: a thin track between the handle's two end places, the part before the handle
// filled, and a round handle filled like a field and framed in the field border, darker
// (lighter on dark) while pressed.
void drawFlatSlider(const QStyleOptionSlider& slider, const QRect& handle, QPainter& painter) {
  const QPalette& palette = slider.palette;
  const bool enabled = slider.state.testFlag(QStyle::State_Enabled);
  const bool horizontal = slider.orientation == Qt::Horizontal;
  const QRectF knob = QRectF(handle).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPointF centre = knob.center();
  const qreal half = sliderTrackThickness / 2.0;
  const qreal inset = handle.width() / 2.0;
  const QRectF all(slider.rect);
  const QRectF track = horizontal ? QRectF(all.left() + inset, centre.y() - half,
                                           all.width() - 2 * inset, sliderTrackThickness)
                                  : QRectF(centre.x() - half, all.top() + inset,
                                           sliderTrackThickness, all.height() - 2 * inset);
  // Whether the range starts at the low coordinate (left or top) and runs from there. A
  // slider's option says upside down for a vertical one whose minimum is at the bottom, the
  // usual way, and folds a right-to-left layout into it for a horizontal one.
  const bool startsLow = horizontal ? (slider.upsideDown == (slider.direction == Qt::RightToLeft))
                                    : !slider.upsideDown;
  QRectF played = track;
  if (horizontal) {
    if (startsLow)
      played.setRight(centre.x());
    else
      played.setLeft(centre.x());
  } else if (startsLow) {
    played.setBottom(centre.y());
  } else {
    played.setTop(centre.y());
  }
  const QColor border = enabled ? palette.color(QPalette::Mid)
                                : palette.color(QPalette::Disabled, QPalette::Mid);
  const bool pressed = slider.state.testFlag(QStyle::State_Sunken) &&
                       slider.activeSubControls.testFlag(QStyle::SC_SliderHandle);
  const QColor field = palette.color(QPalette::Base);
  drawTrack(track, played, palette, enabled, painter);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(border, 1));
  painter.setBrush(pressed ? ApplicationStyle::pressedFill(field, palette) : field);
  painter.drawEllipse(knob);
  painter.restore();
}

} // namespace

QColor ApplicationStyle::pressedFill(const QColor& resting, const QPalette& palette, qreal depth) {
  return blended(resting, palette.color(QPalette::Shadow), pressedShade(resting) * depth);
}

int ApplicationStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
  switch (metric) {
  case PM_SliderLength:
    return sliderHandleSide;
  case PM_SliderThickness:
  case PM_SliderControlThickness:
    return sliderThickness;
  default:
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
  switch (hint) {
  case SH_Slider_AbsoluteSetButtons:
    // A press on the track moves the handle there and starts a drag, so a click is a press
    // and a release like any drag (the base style pages towards the click instead).
    return Qt::LeftButton;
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
  // Push buttons, and tool buttons when they show a panel, come here. A disabled main action
  // looks like any disabled button, and the base style's tint of a default button is left out.
  if (element == PE_PanelButtonCommand) {
    drawFlatPanel(*option, isProminent(widget) && option->state.testFlag(State_Enabled), *painter);
    return;
  }
  // A chosen row of a list is filled flat in the accent, as every other selection is; the base
  // style's shaded fill ran through shades of its own.
  if (element == PE_PanelItemViewItem && option->state.testFlag(State_Selected)) {
    const QPalette::ColorGroup group = !option->state.testFlag(State_Enabled) ? QPalette::Disabled
                                       : option->state.testFlag(State_Active) ? QPalette::Active
                                                                              : QPalette::Inactive;
    painter->fillRect(option->rect, option->palette.color(group, QPalette::Highlight));
    return;
  }
  // A list's current row: the base style laid a shaded rim of the selection's hue over it.
  // Chosen, its fill says enough; otherwise a line in the accent marks it.
  if (element == PE_FrameFocusRect && qobject_cast<const QAbstractItemView*>(widget)) {
    if (!option->state.testFlag(State_Selected)) {
      painter->save();
      painter->setPen(option->palette.color(QPalette::Link));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(QRect(option->rect).adjusted(0, 0, -1, -1));
      painter->restore();
    }
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
  // A bar of known extent is drawn whole with its groove; one of unknown extent (no view
  // shows one: they show a spinner) is left to the base style's moving stripes.
  if (element == CE_ProgressBarGroove || element == CE_ProgressBarContents)
    if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        bar && bar->maximum > bar->minimum) {
      if (element == CE_ProgressBarGroove)
        drawFlatProgressBar(*bar, *painter);
      return;
    }
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (element == CE_PushButtonLabel && button && button->state.testFlag(State_Enabled)) {
    const bool prominent = isProminent(widget);
    QStyleOptionButton titled(*button);
    if (prominent || isDestructive(widget))
      titled.palette.setColor(QPalette::ButtonText,
                              prominent ? button->palette.color(QPalette::HighlightedText)
                                        : ColloquayTheme::current(ColloquayTheme::SystemColor::red));
    // A title darker than its fill is shaded with the fill it sits on while pressed, so that
    // it keeps its contrast (a red one its 4.5:1); a lighter one gains on the darker fill.
    const QColor fill = titled.palette.color(QPalette::Button);
    const QColor title = titled.palette.color(QPalette::ButtonText);
    if (!prominent && isPressed(titled) && title.lightness() < fill.lightness())
      titled.palette.setColor(QPalette::ButtonText,
                              blended(title, titled.palette.color(QPalette::Shadow), pressedShade(fill)));
    QProxyStyle::drawControl(element, &titled, painter, widget);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

QSize ApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& size, const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_ToolButton && showsMenuArrow(option))
    result.setWidth(result.width() + menuArrowRoom);
  if (type == CT_ProgressBar)
    if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option); bar && !bar->textVisible) {
      if (bar->state.testFlag(State_Horizontal))
        result.setHeight(progressTrackThickness);
      else
        result.setWidth(progressTrackThickness);
    }
  if (type == CT_PushButton) {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (button && !button->text.isEmpty())
      result.setWidth(std::max(result.width(),
                               size.width() + 2 * (pixelMetric(PM_ButtonMargin, option, widget) + labelPadding)));
  }
  return result;
}

QRect ApplicationStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                       SubControl part, const QWidget* widget) const {
  if (control == CC_ScrollBar)
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option))
      return scrollBarPart(*bar, part, pixelMetric(PM_ScrollBarSliderMin, option, widget));
  if (control == CC_Slider)
    if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option))
      return sliderPart(*slider, part);
  return QProxyStyle::subControlRect(control, option, part, widget);
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
  if (control == CC_ScrollBar)
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      drawFlatScrollBar(*bar, subControlRect(control, option, SC_ScrollBarSlider, widget), *painter);
      return;
    }
  if (control == CC_Slider)
    if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      drawFlatSlider(*slider, subControlRect(control, option, SC_SliderHandle, widget), *painter);
      return;
    }
  if (control != CC_ToolButton || !showsMenuArrow(option)) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const auto& button = *qstyleoption_cast<const QStyleOptionToolButton*>(option);
  // The face alone, then the label, then the arrow right after it, centred on the label's line.
  QStyleOptionToolButton face = button;
  face.features &= ~QStyleOptionToolButton::HasMenu;
  face.text.clear();
  face.icon = QIcon();
  QProxyStyle::drawComplexControl(control, &face, painter, widget);

  const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
  const QRect inner = button.rect.adjusted(frame, frame, -frame, -frame);
  const int labelWidth = std::min(menuLabelWidth(button), inner.width() - menuArrowRoom);
  const int left = inner.left() + (inner.width() - labelWidth - menuArrowRoom) / 2;
  QStyleOptionToolButton label = button;
  label.features &= ~QStyleOptionToolButton::HasMenu;
  label.rect = QRect(left, inner.top(), labelWidth, inner.height());
  drawControl(CE_ToolButtonLabel, &label, painter, widget);

  QStyleOption arrow = button;
  arrow.rect = QRect(label.rect.right() + 1 + menuArrowGap, inner.center().y() - menuArrowSide / 2,
                     menuArrowSide, menuArrowSide);
  drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
}

} // namespace tov
