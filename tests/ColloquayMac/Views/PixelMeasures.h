#pragma once

// Measures of what was painted, read from pixels alone: the view tests use them on widgets they
// grab, and the screenshot check on the PNG files the view suite saves.

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

#include <map>

namespace tov::test {

// The WCAG 2.1 contrast ratio of `foreground` drawn over the opaque `background`; a
// translucent foreground counts as the colour it blends to.
[[nodiscard]] double contrastRatio(const QColor& foreground, const QColor& background);
// The strongest contrast any opaque pixel of `image` has with `background`: that of the solid
// middle of a glyph or symbol, whatever its antialiased edges.
[[nodiscard]] double strongestContrast(const QImage& image, const QColor& background);

// The colours of `image` in the hue of `accent` (within 6° of it, at least 0.35 saturated;
// the theme's reds lie 9° and more away) that fill a 3 × 3 block whole, each with the number
// of blocks it fills: the shades a view paints as its accent, antialiased edges and thin
// strokes left out, and what an area in the accent carries (a symbol's softened strokes
// over it) too.
[[nodiscard]] std::map<QRgb, int> accentShades(const QImage& image, const QColor& accent);

// One area of `image` painted exactly in the accent (4-connected, at least 9 pixels).
struct AccentArea {
  QRect bounds;
  int pixels = 0;
  // No 3 × 3 block of it is whole: a glyph's stroke, a line or a frame.
  bool thin = false;
  // What it sits on, the commonest colour 2 to 3 pixels around it that fills a 2 × 2 block
  // (antialiased rims left out, and its own edge, within 1.25:1 of the accent), and its
  // contrast; none where nothing around it is solid.
  bool grounded = false;
  QColor ground;
  double groundContrast = 0;
  // Whether it lies within the bounds of a larger one: the fill seen through a symbol or text
  // that the larger one carries, its ground that symbol.
  bool within = false;
  // Whether it encloses something of 6 or more pixels (the text on a filled button or tab),
  // and the strongest contrast with the accent of what it encloses.
  bool carriesText = false;
  double textContrast = 0;
};
[[nodiscard]] QList<AccentArea> accentAreas(const QImage& image, const QColor& accent);
// The contrast `area` asks for from what it sits on: 4.5:1 for a thin one, which may be text,
// 3:1 for a mark or a fill.
[[nodiscard]] double groundContrastNeeded(const AccentArea& area);

} // namespace tov::test
