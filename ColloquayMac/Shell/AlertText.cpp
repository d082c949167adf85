#include "ColloquayMac/Shell/AlertText.h"

#include "ColloquayMac/Shell/PhraseBreaks.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Text.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tov {
namespace {

// In Chinese characters of the alert's font: the narrowest text column, the longest line,
// and the widest column a phrase without a break may claim before the label breaks it anyway.
constexpr int columnCharacters = 20;
constexpr int lineCharacters = 30;
constexpr int widestCharacters = 40;

qreal lineWidth(const QFontMetricsF& metrics, const QString& line) {
  // A space a line ends with takes no room.
  return metrics.horizontalAdvance(text::trimmedEnd(line, text::TrimSet::whitespace));
}

// Each paragraph of `text` whole when it fits `width`, else its phrases, as many to a line as
// fit; a phrase wider than the line gets one of its own.
QStringList phraseLines(const QString& text, const QFontMetricsF& metrics, qreal width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    if (lineWidth(metrics, paragraph) <= width) {
      lines << paragraph;
      continue;
    }
    QString line;
    for (const QString& phrase : phrases(paragraph)) {
      if (!line.isEmpty() && lineWidth(metrics, line + phrase) > width) {
        lines << line;
        line.clear();
      }
      line += phrase;
    }
    lines << line;
  }
  return lines;
}

} // namespace

void setAlertText(QMessageBox& box, const QString& message, const QString& informativeMessage) {
  box.setTextFormat(Qt::PlainText);
  const QString text = shownText(message);
  const QString informative = shownText(informativeMessage);
  const QFontMetricsF metrics(box.font());
  const qreal character = metrics.horizontalAdvance(QChar(0x4E2D));
  const QStringList textLines = phraseLines(text, metrics, character * lineCharacters);
  const QStringList informativeLines =
      informative.isEmpty() ? QStringList()
                            : phraseLines(informative, metrics, character * lineCharacters);
  const bool broken = textLines.size() > text.count(QLatin1Char('\n')) + 1 ||
                      informativeLines.size() > informative.count(QLatin1Char('\n')) + 1;
  qreal textWidest = 0;
  for (const QString& line : textLines)
    textWidest = std::max(textWidest, lineWidth(metrics, line));
  qreal widest = textWidest;
  for (const QString& line : informativeLines)
    widest = std::max(widest, lineWidth(metrics, line));
  // One pixel spare: a label wraps a line that fills its width exactly.
  const auto pixels = [](qreal width) { return static_cast<int>(std::ceil(width)) + 1; };
  const int column = pixels(std::min(
      character * widestCharacters,
      std::max(widest, character * (broken ? lineCharacters : columnCharacters))));

  // The box turns the message's wrapping off and back on only past a width of its own: a
  // minimum narrower than a line would cut that line off, so such a message keeps the box's
  // own sizing.
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
    label->setMinimumWidth(pixels(textWidest) <= column ? column : 0);
  box.setText(textLines.join(QLatin1Char('\n')));
  if (informative.isEmpty()) {
    box.setInformativeText({});
    return;
  }
  // The informative label ignores the box's text format, and Qt makes it with the first
  // informative text: make it with a blank one, turn it plain, then give it the text.
  if (box.informativeText().isEmpty())
    box.setInformativeText(QStringLiteral(" "));
  const QString shown = informativeLines.join(QLatin1Char('\n'));
  const QList<QLabel*> labels =
      box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (labels.isEmpty()) {
    box.setInformativeText(Qt::convertFromPlainText(shown));
    return;
  }
  for (QLabel* label : labels) {
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(column);
  }
  box.setInformativeText(shown);
}

} // namespace tov
