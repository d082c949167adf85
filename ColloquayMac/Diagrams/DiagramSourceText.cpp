#include "ColloquayMac/Diagrams/DiagramSourceText.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"

#include <QFontDatabase>
#include <QLabel>

namespace tov {

QLabel* makeDiagramSourceText(const QString& code, int inset, QWidget* parent) {
  QLabel* text = plainLabel(code, parent);
  text->setObjectName(QStringLiteral("diagramSourceText"));
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setContentsMargins(inset, inset, inset, inset);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ColloquayTheme::pointSize(ColloquayTheme::TextStyle::callout));
  text->setFont(mono);
  return text;
}

} // namespace tov
