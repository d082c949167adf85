#pragma once

#include <QString>

class QAction;
class QFontMetrics;
class QLabel;
class QMenu;
class QWidget;

namespace tov {

// Text from outside the program (service replies, model output, names of people, projects,
// terms and meetings, file names) reaches a widget through these, so that it shows as typed.
// Qt reads a label's, tooltip's or message's text as markup whenever it looks like markup,
// loading the images it names on the way, and takes an "&" in a title for a shortcut mark.
// An alert's texts go through setAlertText (AlertText.h), which shows them as typed too.
// Each shows the text without its explicit direction controls (shownText): a meeting named
// after a file "x<RLO>gnp.exe" would otherwise read "xexe.png". What is stored keeps them.

// `text` from outside the program as it is shown: in the order of its characters, without
// the controls that would show them in another (text::withoutExplicitDirectionControls).
// Views that draw such text themselves, or set it on a widget these did not make, call it.
[[nodiscard]] QString shownText(const QString& text);

// A label that shows its text as typed.
[[nodiscard]] QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);

// The tooltip that shows `text` as typed: Qt has no plain-text tooltip, so text that looks
// like markup is escaped.
[[nodiscard]] QString plainToolTip(const QString& text);

// The title of a button, check box, radio button, tab, group box or menu item that shows
// `text` as typed, without a shortcut mark.
[[nodiscard]] QString verbatimTitle(const QString& text);

// The widest one line of text from outside the program is laid out where nothing else bounds
// it (a text's natural width, a menu item, the list a picker opens): 60 average characters of
// the font.
[[nodiscard]] int lineMeasure(const QFontMetrics& metrics);

// `text` from outside the program cut to one line measure of `metrics` with "…" where `mode`
// says: a menu item or tooltip that shows a name is as wide as its text, and a 10,000-character
// name made a menu wider than the screen.
[[nodiscard]] QString boundedLine(const QString& text, const QFontMetrics& metrics,
                                  Qt::TextElideMode mode = Qt::ElideRight);

// The tooltip of `text` from outside the program where it shows cut: the whole of it as typed,
// so that two names that begin alike can be told apart, wrapped at one line measure of the
// tooltip's font; beyond a few lines the middle is cut with "…", so that no name makes a
// tooltip wider or taller than the screen.
[[nodiscard]] QString wholeTextToolTip(const QString& text);

// Adds an item to `menu` that shows `text` from outside the program cut to one line measure
// (boundedLine), and, where it is cut, the whole of it as its tooltip.
QAction* addBoundedItem(QMenu& menu, const QString& text, Qt::TextElideMode mode = Qt::ElideRight);

} // namespace tov
