#include "ColloquayMac/Shell/PlainText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>

namespace tov {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QString plainToolTip(const QString& text) {
  // Text that Qt would take for markup is escaped into a paragraph, which it then shows as
  // the characters written; any other text it shows as it is.
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

QString verbatimTitle(const QString& text) {
  QString title = text;
  return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

int lineMeasure(const QFontMetrics& metrics) {
  return metrics.averageCharWidth() * 60;
}

QString boundedLine(const QString& text, const QFontMetrics& metrics, Qt::TextElideMode mode) {
  return metrics.elidedText(text, mode, lineMeasure(metrics));
}

} // namespace tov
