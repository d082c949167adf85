#include "ColloquayMac/Shell/PlainText.h"

#include "TovCore/Support/Text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

namespace tov {

QString shownText(const QString& text) {
  return text::withoutExplicitDirectionControls(text);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(shownText(text));
  return label;
}

QString plainToolTip(const QString& text) {
  // Text that Qt would take for markup is escaped into a paragraph, which it then shows as
  // the characters written; any other text it shows as it is.
  const QString shown = shownText(text);
  return Qt::mightBeRichText(shown) ? Qt::convertFromPlainText(shown) : shown;
}

QString verbatimTitle(const QString& text) {
  return shownText(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

int lineMeasure(const QFontMetrics& metrics) {
  return metrics.averageCharWidth() * 60;
}

QString boundedLine(const QString& text, const QFontMetrics& metrics, Qt::TextElideMode mode) {
  return metrics.elidedText(shownText(text), mode, lineMeasure(metrics));
}

QString wholeTextToolTip(const QString& text) {
  constexpr int mostLines = 6;
  const QFont font = QToolTip::font();
  const QFontMetrics metrics(font);
  const int measure = lineMeasure(metrics);
  const QString bounded = metrics.elidedText(shownText(text), Qt::ElideMiddle, measure * mostLines);
  // Qt wraps a plain tooltip only once it is wider than the screen, and then not inside a run
  // without spaces: the lines are broken here, anywhere if need be.
  QTextLayout layout(bounded, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(measure);
    lines.append(bounded.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  return plainToolTip(lines.join(u'\n'));
}

QAction* addBoundedItem(QMenu& menu, const QString& text, Qt::TextElideMode mode) {
  const QString shown = boundedLine(text, menu.fontMetrics(), mode);
  QAction* action = menu.addAction(verbatimTitle(shown));
  if (shown != shownText(text)) {
    action->setToolTip(wholeTextToolTip(text));
    menu.setToolTipsVisible(true);
  }
  return action;
}

} // namespace tov
