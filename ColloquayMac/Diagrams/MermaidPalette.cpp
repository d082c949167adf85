/*
 * Builds the two colour sets, light and dark, from RGB numbers turned into text. Each set is a
 * function's static, made on the first call and returned by reference afterwards, so callers share
 * one unchanging object.
 */
#include "ColloquayMac/Diagrams/MermaidPalette.h"

#include <array>

namespace tov {

namespace {

struct Rgb {
  int red;
  int green;
  int blue;
};

// Two digits a channel, zero-padded: {165, 72, 50} gives "#A54832". Channels must stay within 0 to
// 255, since 256 would print three digits and spoil the colour.
QString hex(Rgb colour) {
  return QString::asprintf("#%02X%02X%02X", colour.red, colour.green, colour.blue);
}

struct PieRow {
  Rgb light;
  Rgb dark;
};

// Each row pairs the two appearances of one colour, so an index means the same slice colour in
// both. The first row repeats accentHex of light() and dark(); change them together to keep the
// match.
constexpr std::array<PieRow, 6> pieRows{{
    {{165, 72, 50}, {226, 138, 114}},
    {{140, 109, 83}, {166, 134, 106}},
    {{110, 127, 113}, {126, 145, 129}},
    {{196, 143, 101}, {199, 150, 107}},
    {{122, 111, 100}, {140, 128, 116}},
    {{154, 115, 120}, {179, 136, 128}},
}};

QStringList pieColumn(bool isDark) {
  QStringList colours;
  for (const PieRow& row : pieRows)
    colours.append(hex(isDark ? row.dark : row.light));
  return colours;
}

} // namespace

const MermaidPalette& MermaidPalette::light() {
  static const MermaidPalette palette{
      .backgroundHex = hex({255, 255, 255}),
      .cardBorderHex = hex({228, 221, 208}),
      .nodeFillHex = hex({251, 249, 245}),
      .nodeStrokeHex = hex({216, 207, 192}),
      .clusterFillHex = hex({243, 239, 231}),
      .textHex = hex({61, 52, 43}),
      .mutedHex = hex({110, 98, 86}),
      .lineHex = hex({140, 126, 110}),
      .accentHex = hex({165, 72, 50}),
      .nodeShadow = QStringLiteral("drop-shadow( 1px 2px 2px rgba(185,185,185,1))"),
      .pieColors = pieColumn(false),
      .isDark = false,
  };
  return palette;
}

const MermaidPalette& MermaidPalette::dark() {
  static const MermaidPalette palette{
      .backgroundHex = hex({42, 36, 31}),
      .cardBorderHex = hex({58, 51, 43}),
      .nodeFillHex = hex({31, 27, 23}),
      .nodeStrokeHex = hex({70, 61, 52}),
      .clusterFillHex = hex({38, 33, 28}),
      .textHex = hex({235, 226, 213}),
      .mutedHex = hex({168, 154, 136}),
      .lineHex = hex({142, 128, 112}),
      .accentHex = hex({226, 138, 114}),
      .nodeShadow = QStringLiteral("drop-shadow( 1px 2px 2px rgba(0,0,0,0.5))"),
      .pieColors = pieColumn(true),
      .isDark = true,
  };
  return palette;
}

} // namespace tov
