#pragma once

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tov {

// A frameless area that scrolls a column of widgets vertically: the area, the widget it
// scrolls (resized to the area's width) and that widget's column layout. Main thread.
struct ScrollingColumn {
  // Whether the area paints its own background or lets its parent's show through.
  enum class Background { own, parents };

  QScrollArea* area = nullptr;
  QWidget* content = nullptr;
  QVBoxLayout* column = nullptr;

  // A new one whose column has `margins` and `spacing`; the caller places `area`.
  [[nodiscard]] static ScrollingColumn make(const QMargins& margins, int spacing,
                                            Background background = Background::own);
  // The same, filling `host` edge to edge as its only content (it lays `host` out).
  [[nodiscard]] static ScrollingColumn fill(QWidget& host, const QMargins& margins, int spacing,
                                            Background background = Background::own);
};

} // namespace tov
