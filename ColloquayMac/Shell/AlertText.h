#pragma once

#include <QString>

class QMessageBox;

namespace tov {

// Sets an alert's message and the explanation under it, both shown as typed (see PlainText.h),
// in lines that end only where a word or a phrase ends. Every alert's texts go through here;
// the About panel, rich text of the program's own with its credits' links, lays out its own.
//
// Chinese has no spaces, and a label breaks a line between any two of its characters, so an
// alert as narrow as its message splits words ("继" at the end of one line, "续" at the start of
// the next). Here a paragraph that fits a line of 30 Chinese characters stays whole; a longer
// one is broken into such lines before it is shown. The texts get a column at least 20
// characters wide, and a broken text the whole line. The widths belong to the labels, which
// the alert keeps when it lays itself out again (a change of appearance does that), so the
// lines hold for as long as the alert is open. The line feeds of a broken paragraph are part
// of the box's text() and informativeText() afterwards. Main thread.
void setAlertText(QMessageBox& box, const QString& text, const QString& informative = {});

} // namespace tov
