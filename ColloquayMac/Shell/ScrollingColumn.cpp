#include "ColloquayMac/Shell/ScrollingColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tov {

ScrollingColumn ScrollingColumn::make(const QMargins& margins, int spacing,
                                      Background background) {
  ScrollingColumn made;
  made.area = new QScrollArea;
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

} // namespace tov
