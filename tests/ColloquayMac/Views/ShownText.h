#pragma once

// What a widget shows of a text: Qt reads a label's or tooltip's text as markup when it looks
// like markup, and an "&" in a title as a shortcut mark.

#include <QLabel>
#include <QString>
#include <QTextDocument>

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
