/*
 * Builds a scroll area, its content widget and the column layout inside, and hands back plain
 * pointers to them. The private make() assembles these on an area it is given; the public make()
 * gives it a plain one, while fillAbove() picks the kind of area by where the footer stands. Once
 * the area is placed, Qt's parent chain owns everything; until then the caller of make() holds an
 * area without a parent.
 */
#include "ColloquayMac/Shell/ScrollingColumn.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tov {
namespace {

// An area that asks for the whole height of its column (a plain scroll area asks for at most
// 24 lines) and follows the column's changes, so that what stands under it follows the
// column's end.
class FittingArea final : public QScrollArea {
public:
  [[nodiscard]] QSize sizeHint() const override {
    QSize hint = QScrollArea::sizeHint();
    // The column's height plus the frame above and below, which is 0 for the frameless areas made
    // here. The width stays the plain area's.
    if (const QWidget* content = widget())
      hint.setHeight(content->sizeHint().height() + 2 * frameWidth());
    return hint;
  }

  // setWidget() makes the area an event filter of its content, so no further setup is needed. A
  // LayoutRequest there means that the column's needs may have changed, and updateGeometry() has
  // the host's layout ask for sizeHint() again.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
      updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
};

} // namespace

ScrollingColumn ScrollingColumn::make(const QMargins& margins, int spacing,
                                      Background background) {
  return make(new QScrollArea, margins, spacing, background);
}

ScrollingColumn ScrollingColumn::make(QScrollArea* area, const QMargins& margins, int spacing,
                                      Background background) {
  ScrollingColumn made;
  made.area = area;
  made.area->setWidgetResizable(true);
  made.area->setFrameShape(QFrame::NoFrame);
  made.content = new QWidget;
  made.column = new QVBoxLayout(made.content);
  made.column->setContentsMargins(margins);
  made.column->setSpacing(spacing);
  made.area->setWidget(made.content);
  switch (background) {
  case Background::own:
    break;
  case Background::parents:
    made.area->viewport()->setAutoFillBackground(false);
    // setWidget() turns this on for the content, so it can be turned off only afterwards.
    made.content->setAutoFillBackground(false);
    break;
  }
  return made;
}

ScrollingColumn ScrollingColumn::fill(QWidget& host, const QMargins& margins, int spacing,
                                      Background background) {
  ScrollingColumn made = make(margins, spacing, background);
  auto* outer = new QVBoxLayout(&host);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(made.area);
  return made;
}

ScrollingColumn ScrollingColumn::fillAbove(QWidget& host, QWidget& footer, Footer place,
                                           const QMargins& margins, int spacing,
                                           Background background) {
  QScrollArea* area = nullptr;
  switch (place) {
  case Footer::afterColumn:
    area = new FittingArea;
    break;
  case Footer::atBottom:
    area = new QScrollArea;
    break;
  }
  ScrollingColumn made = make(area, margins, spacing, background);
  auto* outer = new QVBoxLayout(&host);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // With stretch 1 the area takes all spare height. With 0 it stays at its size hint, and the
  // stretch under the footer takes the rest.
  outer->addWidget(made.area, place == Footer::atBottom ? 1 : 0);
  outer->addWidget(&footer);
  if (place == Footer::afterColumn)
    outer->addStretch(1);
  return made;
}

} // namespace tov
