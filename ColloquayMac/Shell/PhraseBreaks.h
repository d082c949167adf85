#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class QLabel;

namespace tov {

// Where a reader would let a line of the program's own text end. Chinese has no spaces, and
// the line breaker lets a line end between any two ideographs, which splits words ("资" at the
// end of one line, "料库" at the start of the next). A phrase ends at a line-break opportunity
// after a space, a punctuation mark or a symbol, except at a space that only sets a number
// apart from the Chinese beside it ("约 256 毫秒", "2 场会议"): number and word read as one.

// The UTF-16 offsets, inside `text`, after which a line may end.
[[nodiscard]] QList<qsizetype> phraseEnds(QStringView text);
// `paragraph` cut after each of them.
[[nodiscard]] QStringList phrases(const QString& paragraph);
// `text` with a word joiner (U+2060, which shows nothing) at every other place the line
// breaker would break, so that a word-wrapped label ends its lines only where a phrase ends.
// A phrase wider than the label widens it rather than breaking.
[[nodiscard]] QString joinedWithinPhrases(const QString& text);
// Shows the program's own text `text` in `label`, word-wrapped at phrase ends only.
void setPhraseWrappedText(QLabel& label, const QString& text);

} // namespace tov
