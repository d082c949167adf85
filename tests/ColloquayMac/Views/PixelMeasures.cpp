/*
 * Computes contrast ratios from colours and finds, by pixel value alone, the regions of a picture
 * painted in one accent colour. Pixels equal to the accent are flood-filled into areas, then each
 * area is measured twice: outwards for the ground it sits on, inwards for what it encloses. The
 * shade count first asks for those areas, because it leaves out whatever lies on them. Both
 * convert the picture to RGB32, so each pixel reads as opaque and compares equal to accent.rgb().
 * No state is kept between calls.
 */
#include "tests/ColloquayMac/Views/PixelMeasures.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tov::test {

namespace {

// WCAG 2.1 relative luminance of an opaque sRGB colour.
double relativeLuminance(const QColor& color) {
  const auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so white gives 1 and black 0, which keeps the contrast ratio between
  // 1 and 1.05 / 0.05 = 21.
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
         0.0722 * linear(color.blueF());
}

constexpr double accentHueWindow = 6;
// Closer to the accent than this, a colour around an area is its own edge (an outline a shade
// darker, an antialiased rim), not what it sits on.
constexpr double ownEdge = 1.25;
constexpr double accentSaturation = 0.35;

bool inAccentHue(QRgb pixel, double accentHue) {
  const QColor colour = QColor::fromRgb(pixel);
  // Qt reports a hue of -1 for a grey, which must not reach the subtraction below.
  if (colour.hsvSaturationF() < accentSaturation || colour.hsvHue() < 0)
    return false;
  const double apart = std::abs(colour.hsvHueF() * 360 - accentHue);
  // Hue is a circle: 358° and 2° are 356 apart by subtraction, but min(356, 4) puts them 4° apart,
  // inside the window.
  return std::min(apart, 360 - apart) <= accentHueWindow;
}

// Whether the 3 × 3 block whose top left is (x, y) is `pixel` throughout.
bool wholeBlock(const QImage& image, int x, int y, QRgb pixel) {
  // There is no bounds check here: callers must keep x + 2 and y + 2 inside the image.
  for (int dy = 0; dy < 3; ++dy)
    for (int dx = 0; dx < 3; ++dx)
      if (image.pixel(x + dx, y + dy) != pixel)
        return false;
  return true;
}

// Whether `pixel` at `p` fills a 2 × 2 block with a neighbour: a painted surface, not the
// antialiased rim of a glyph or an edge, whose colours lie between those of its two sides.
bool solidAt(const QImage& image, const QPoint& p, QRgb pixel) {
  // The four offsets are the top left corners of the 2 × 2 blocks that contain p; a block reaching
  // past the image is skipped, not counted against the pixel.
  for (const QPoint corner : {QPoint(0, 0), QPoint(-1, 0), QPoint(0, -1), QPoint(-1, -1)}) {
    const QPoint origin = p + corner;
    if (origin.x() < 0 || origin.y() < 0 || origin.x() + 1 >= image.width() || origin.y() + 1 >= image.height())
      continue;
    if (image.pixel(origin) == pixel && image.pixel(origin + QPoint(1, 0)) == pixel &&
        image.pixel(origin + QPoint(0, 1)) == pixel && image.pixel(origin + QPoint(1, 1)) == pixel)
      return true;
  }
  return false;
}

} // namespace

double contrastRatio(const QColor& foreground, const QColor& background) {
  const double alpha = foreground.alphaF();
  const QColor blended = QColor::fromRgbF(
      static_cast<float>(foreground.redF() * alpha + background.redF() * (1 - alpha)),
      static_cast<float>(foreground.greenF() * alpha + background.greenF() * (1 - alpha)),
      static_cast<float>(foreground.blueF() * alpha + background.blueF() * (1 - alpha)));
  const double a = relativeLuminance(blended);
  const double b = relativeLuminance(background);
  // The lighter of the two goes on top, so the order of dark and light does not matter and the
  // result is at least 1.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double strongestContrast(const QImage& image, const QColor& background) {
  // 1 is the lowest ratio there is, and also the answer for an image with no pixel of alpha 250 or
  // more.
  double strongest = 1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() < 250)
        continue;
      strongest = std::max(strongest, contrastRatio(pixel, background));
    }
  return strongest;
}

std::map<QRgb, int> accentShades(const QImage& picture, const QColor& accent) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const double hue = accent.hsvHueF() * 360;
  QList<QRect> carriers;
  for (const AccentArea& area : accentAreas(image, accent))
    carriers << area.bounds;
  std::map<QRgb, int> shades;
  for (int y = 0; y + 2 < image.height(); ++y)
    for (int x = 0; x + 2 < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // The accent is passed over here because its blocks lie within the areas' own bounds and
      // would be dropped below; the second loop counts them.
      if (pixel == accent.rgb() || !inAccentHue(pixel, hue) || !wholeBlock(image, x, y, pixel))
        continue;
      const QRect block(x, y, 3, 3);
      if (std::any_of(carriers.cbegin(), carriers.cend(), [&](const QRect& bounds) { return bounds.contains(block); }))
        continue;
      // Blocks overlap, one for each top left position: a plain 5 × 4 fill counts (5 - 2) × (4 -
      // 2) = 6.
      ++shades[pixel];
    }
  // The accent itself, wherever it fills a block.
  for (int y = 0; y + 2 < image.height(); ++y)
    for (int x = 0; x + 2 < image.width(); ++x)
      if (image.pixel(x, y) == accent.rgb() && wholeBlock(image, x, y, accent.rgb()))
        ++shades[accent.rgb()];
  return shades;
}

QList<AccentArea> accentAreas(const QImage& picture, const QColor& accent) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb painted = accent.rgb();
  const int width = image.width();
  const int height = image.height();
  // 0: not the accent; -1: the accent, not yet in an area; n > 0: in area n.
  std::vector<int> label(size_t(width) * height, 0);
  const auto at = [&](int x, int y) -> int& { return label[size_t(y) * width + x]; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (image.pixel(x, y) == painted)
        at(x, y) = -1;

  QList<AccentArea> areas;
  std::vector<QPoint> members;
  std::vector<QPoint> pending;
  int next = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (at(x, y) != -1)
        continue;
      // Numbers are spent on areas too small to keep as well, so `next` is not an index into
      // `areas`.
      ++next;
      members.clear();
      pending.assign(1, QPoint(x, y));
      // Marked when queued, not when taken out, so that no pixel is queued twice.
      at(x, y) = next;
      while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        members.push_back(p);
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint q = p + step;
          if (q.x() >= 0 && q.y() >= 0 && q.x() < width && q.y() < height && at(q.x(), q.y()) == -1) {
            at(q.x(), q.y()) = next;
            pending.push_back(q);
          }
        }
      }
      if (members.size() < 9)
        continue;
      AccentArea area;
      area.pixels = int(members.size());
      for (const QPoint& p : members)
        area.bounds |= QRect(p, QSize(1, 1));
      area.thin = true;
      // Trying members as the top left corner is enough: a whole block of the accent is connected,
      // so it belongs to one area entirely.
      for (const QPoint& p : members)
        if (p.x() + 2 < width && p.y() + 2 < height && wholeBlock(image, p.x(), p.y(), painted)) {
          area.thin = false;
          break;
        }

      // Distances from the area up to 3 pixels out, within its bounds grown by 3.
      const QRect room = area.bounds.adjusted(-3, -3, 3, 3).intersected(image.rect());
      const auto index = [&](const QPoint& p) {
        return size_t(p.y() - room.top()) * room.width() + (p.x() - room.left());
      };
      // 4 stands for anything further than the 3 steps taken below.
      std::vector<int> distance(size_t(room.width()) * room.height(), 4);
      std::vector<QPoint> front;
      for (const QPoint& p : members) {
        distance[index(p)] = 0;
        front.push_back(p);
      }
      // Each step spreads to all eight neighbours, so a pixel touching the area only at a corner
      // is at distance 1. The spread also enters holes; `outside` tells those apart later.
      for (int step = 1; step <= 3; ++step) {
        std::vector<QPoint> reached;
        for (const QPoint& p : front)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const QPoint q = p + QPoint(dx, dy);
              if (room.contains(q) && distance[index(q)] > step) {
                distance[index(q)] = step;
                reached.push_back(q);
              }
            }
        front = std::move(reached);
      }
      // What lies outside: reached from the edge of the room without crossing the area.
      std::vector<char> outside(distance.size(), 0);
      pending.clear();
      // Where the image clips the room, the image's edge is the room's edge, so a notch open on
      // that side counts as outside, not enclosed.
      for (int ry = room.top(); ry <= room.bottom(); ++ry)
        for (int rx = room.left(); rx <= room.right(); ++rx)
          if ((ry == room.top() || ry == room.bottom() || rx == room.left() || rx == room.right()) &&
              at(rx, ry) != next) {
            outside[index(QPoint(rx, ry))] = 1;
            pending.push_back(QPoint(rx, ry));
          }
      while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        // Four directions only, so the walk cannot slip between two accent pixels that touch at a
        // corner.
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint q = p + step;
          if (room.contains(q) && !outside[index(q)] && at(q.x(), q.y()) != next) {
            outside[index(q)] = 1;
            pending.push_back(q);
          }
        }
      }
      QHash<QRgb, int> around;
      int enclosed = 0;
      double textContrast = 1;
      for (int ry = room.top(); ry <= room.bottom(); ++ry)
        for (int rx = room.left(); rx <= room.right(); ++rx) {
          const QPoint p(rx, ry);
          if (at(rx, ry) == next)
            continue;
          const QRgb pixel = image.pixel(p);
          if (!outside[index(p)]) {
            // All holes are added up, so two of 3 pixels reach the 6 needed for text. Accent seen
            // through a letter has its own number and counts too, at a contrast of 1 that cannot
            // raise the maximum.
            ++enclosed;
            textContrast = std::max(textContrast, contrastRatio(QColor::fromRgb(pixel), accent));
          } else if (distance[index(p)] >= 2 && distance[index(p)] <= 3 &&
                     contrastRatio(QColor::fromRgb(pixel), accent) >= ownEdge &&
                     solidAt(image, p, pixel)) {
            ++around[pixel];
          }
        }
      QRgb commonest = 0;
      int most = -1;
      // QHash has no fixed order, so a tie goes to the lower colour value to keep the result
      // repeatable.
      for (auto it = around.cbegin(); it != around.cend(); ++it)
        if (it.value() > most || (it.value() == most && it.key() < commonest)) {
          most = it.value();
          commonest = it.key();
        }
      if (most > 0) {
        area.grounded = true;
        area.ground = QColor::fromRgb(commonest);
        area.groundContrast = contrastRatio(accent, area.ground);
      }
      area.carriesText = enclosed >= 6;
      area.textContrast = area.carriesText ? textContrast : 0;
      areas.append(area);
    }
  // This needs the complete list, as a larger area may be found after a smaller one. The strict
  // comparison keeps an area from lying within itself, and only bounding rectangles are compared,
  // not shapes.
  for (AccentArea& area : areas)
    area.within = std::any_of(areas.cbegin(), areas.cend(), [&](const AccentArea& other) {
      return other.pixels > area.pixels && other.bounds.contains(area.bounds);
    });
  return areas;
}

double groundContrastNeeded(const AccentArea& area) {
  return area.thin ? 4.5 : 3.0;
}

} // namespace tov::test
