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
  // Where a footer under the area stands while the host has more room than the column needs.
  enum class Footer {
    afterColumn,  // right after the column's end, the rest of the host left empty below
    atBottom,     // at the host's bottom, the area (and its column) taking the rest
  };
  // The same with `footer` (a form's main action) under the area, together filling `host`:
  // where `host` has less room than the column needs, the area scrolls and the footer stays
  // in sight.
  [[nodiscard]] static ScrollingColumn fillAbove(QWidget& host, QWidget& footer, Footer place,
                                                 const QMargins& margins, int spacing,
                                                 Background background = Background::own);

private:
  [[nodiscard]] static ScrollingColumn make(QScrollArea* area, const QMargins& margins, int spacing,
                                            Background background);
};

} // namespace tov
