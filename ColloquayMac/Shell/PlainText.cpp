#include "ColloquayMac/Shell/PlainText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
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

void setPlainMessage(QMessageBox& box, const QString& text, const QString& informative) {
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  if (informative.isEmpty()) {
    box.setInformativeText({});
    return;
  }
  // The informative label ignores the box's text format, and Qt makes it with the first
  // informative text: make it with a blank one, turn it plain, then give it the text.
  if (box.informativeText().isEmpty())
    box.setInformativeText(QStringLiteral(" "));
  const QList<QLabel*> labels =
      box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (labels.isEmpty()) {
    box.setInformativeText(Qt::convertFromPlainText(informative));
    return;
  }
  for (QLabel* label : labels)
    label->setTextFormat(Qt::PlainText);
  box.setInformativeText(informative);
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
