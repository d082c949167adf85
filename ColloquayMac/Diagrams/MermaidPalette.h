#pragma once

#include <QString>
#include <QStringList>

namespace tov {

// The colours a diagram page is drawn with, as "#RRGGBB" texts, for one appearance.
struct MermaidPalette {
  QString backgroundHex;
  QString cardBorderHex;
  QString nodeFillHex;
  QString nodeStrokeHex;
  QString clusterFillHex;
  QString textHex;
  QString mutedHex;
  QString lineHex;
  QString accentHex;
  // The CSS filter that drops a node's shadow: Mermaid's own grey reads as a glow on a dark card.
  QString nodeShadow;
  QStringList pieColors;  // always six
  bool isDark = false;

  // Built on first use and kept for the life of the process. Main thread.
  [[nodiscard]] static const MermaidPalette& light();
  [[nodiscard]] static const MermaidPalette& dark();
  [[nodiscard]] static const MermaidPalette& forAppearance(bool isDark) {
    return isDark ? dark() : light();
  }

  friend bool operator==(const MermaidPalette&, const MermaidPalette&) = default;
};

} // namespace tov
