#pragma once

// What a widget shows of a text: Qt reads a label's or tooltip's text as markup when it looks
// like markup, and an "&" in a title as a shortcut mark.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>

#include <ostream>

namespace tov::test {

inline QString textOfMarkup(const QString& markup) {
  QTextDocument document;
  document.setHtml(markup);
  return document.toPlainText();
}

// The characters `label` shows.
inline QString shownText(const QLabel& label) {
  const bool markup = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  return markup ? textOfMarkup(label.text()) : label.text();
}

// Where `label`, which shows `message` with no more than line feeds added, ends a line inside
// a word: each such end as "继|续", the characters on either side of it letters, digits or
// ideographs. The lines are laid out as the label lays out plain text, at its width and in
// its font; the ends of the message's own lines don't count. A line the label cuts off (wider
// than the label, or below its bottom) is reported as "cut: " and its text; a label whose
// text is not the message so lined, as "text: " and that text.
inline QStringList wordSplits(const QLabel& label, const QString& message) {
  const QString shown = label.text();
  // Which of the shown line feeds are the message's own.
  QList<bool> own(shown.size(), false);
  qsizetype next = 0;
  for (qsizetype at = 0; at < shown.size(); ++at) {
    if (next < message.size() && shown[at] == message[next]) {
      own[at] = true;
      ++next;
    } else if (shown[at] != QLatin1Char('\n')) {
      return {QStringLiteral("text: ") + shown};
    }
  }
  if (next != message.size())
    return {QStringLiteral("text: ") + shown};

  QString laidOut = shown;
  laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laidOut, label.font());
  QTextOption option;
  option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
  const QRect room = label.contentsRect();
  const auto isWordCharacter = [&](qsizetype at) {
    return at >= 0 && at < shown.size() && shown[at].isLetterOrNumber();
  };
  QStringList problems;
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(room.width());
    height += line.height();
    const qsizetype end = line.textStart() + line.textLength();
    const QString text = shown.mid(line.textStart(), line.textLength());
    if (line.naturalTextWidth() > room.width() + 0.5 || height > room.height() + 0.5)
      problems << QStringLiteral("cut: ") + text.trimmed();
    if (end >= shown.size())
      continue;
    const bool feed = shown[end - 1] == QLatin1Char('\n');
    if (feed && own[end - 1])
      continue;
    const qsizetype last = feed ? end - 2 : end - 1;
    if (isWordCharacter(last) && isWordCharacter(end))
      problems << QString(shown[last]) + QLatin1Char('|') + shown[end];
  }
  layout.endLayout();
  return problems;
}

// The characters a tooltip of this text shows.
inline QString shownToolTip(const QString& toolTip) {
  return Qt::mightBeRichText(toolTip) ? textOfMarkup(toolTip) : toolTip;
}

// The characters a button, tab or menu item titled `title` shows, and whether an "&" in it
// made a keyboard shortcut.
struct ShownTitle {
  QString text;
  bool hasShortcut = false;
  friend bool operator==(const ShownTitle&, const ShownTitle&) = default;
};

inline ShownTitle shownTitle(const QString& title) {
  ShownTitle shown;
  for (qsizetype at = 0; at < title.size(); ++at) {
    if (title[at] == QLatin1Char('&') && at + 1 < title.size()) {
      ++at;
      shown.hasShortcut = shown.hasShortcut || title[at] != QLatin1Char('&');
    }
    shown.text += title[at];
  }
  return shown;
}

inline std::ostream& operator<<(std::ostream& out, const ShownTitle& shown) {
  return out << '"' << shown.text.toStdString() << '"' << (shown.hasShortcut ? " with a shortcut" : "");
}

} // namespace tov::test
