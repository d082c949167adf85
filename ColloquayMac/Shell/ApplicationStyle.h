#pragma once

#include <QProxyStyle>

namespace tov {

// What the application changes of its base style (Fusion): alerts show the application's
// own symbols instead of the style's raster pictures, dialog buttons carry no icons,
// password fields show dots of the text's size, push buttons keep room around their labels,
// a tool button that opens a menu shows its arrow after the label, on the label's line, and
// one flat look in both appearances: every button's panel filled in one colour and framed at
// 3:1 from the window, scroll bars without arrow buttons and with a round-ended handle,
// sliders and progress bars a framed track whose part played or done is filled in the accent,
// a slider's with a round handle, which a press on the track moves there; and
// a list's chosen row filled flat in the selection colour (its current row, not chosen, framed
// in the accent); the roles of ActionButtons.h are drawn: the prominent button filled flat in the accent (the
// base style's tint of a default button is left out), a destructive one titled in red.
// ColloquayTheme::installStyle installs it.
class ApplicationStyle : public QProxyStyle {
  Q_OBJECT
public:
  using QProxyStyle::QProxyStyle;

  // The fill of a plain control (a button, a drop-down) pressed or open, `depth` 1, or only
  // hovered, a smaller depth: `resting` taken towards black, so that the state is told at a
  // glance while the title still reads on it.
  [[nodiscard]] static QColor pressedFill(const QColor& resting, const QPalette& palette,
                                          qreal depth = 1);

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                     const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
};

} // namespace tov
