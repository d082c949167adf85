#pragma once

// The views of a note's blocks, and their heights without making them: the column of
// MeetingMarkdownView holds views only for the blocks in sight, and places the others by
// height. Internal to ColloquayMac/Notes. Main thread.

#include "TovEngine/MarkdownBlock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>

class QFont;
class QWidget;

namespace tov::markdown {

inline constexpr int blockSpacing = 10;

// Inline Markdown as rich text (MeetingMarkdownView::inlineText).
[[nodiscard]] QString inlineHtml(QStringView source);

// The views of the long texts made so far whose parts are still to come, in order: a text
// longer than one view lays out is a column of parts, each made in a turn of its own.
using LongTexts = QList<QPointer<QWidget>>;

// Adds the next part of the first long text that still has one; returns its length, or 0
// when every text is whole.
qsizetype addLongTextPart(LongTexts& longTexts);
// Whether every long text has all its parts.
[[nodiscard]] bool areWhole(const LongTexts& longTexts);

// Whether the block holds more text than one view lays out: its view is a column of parts
// made in turns, whose height is known only from the view itself.
[[nodiscard]] bool isLongBlock(const MarkdownBlock& block);
// The characters of text the block shows.
[[nodiscard]] qsizetype blockTextLength(const MarkdownBlock& block);
// Whether the block is drawn as a diagram card.
[[nodiscard]] bool isDiagram(const MarkdownBlock& block, bool nested);

// The view of `block`, tagged with its kind in the property "markdownBlock", to be shown
// `width` wide. `nested` draws a callout's body. The parts of a long text are left to
// `longTexts`.
[[nodiscard]] QWidget* makeBlockView(const MarkdownBlock& block, bool nested, LongTexts& longTexts,
                                     QWidget* parent, int width);
// How tall a view of the block is at `width`, in a column whose font is `font`: the height
// the view made at that width has, without making it. Not for a long block.
[[nodiscard]] int measureBlock(const MarkdownBlock& block, bool nested, const QFont& font, int width);
// A view's height at `width`, as the column places it.
[[nodiscard]] int viewHeight(const QWidget& view, int width);
// Quick guesses of blocks' heights at `width` in a column of `font`, from their lengths, for
// blocks not measured yet.
class HeightGuess {
public:
  HeightGuess(const QFont& font, int width);
  [[nodiscard]] int operator()(const MarkdownBlock& block) const;

private:
  int m_line = 0;
  int m_perLine = 1;
  int m_card = 0;
};
// Whether the block's height follows the width it is laid out at (text that wraps), rather
// than staying the same (code, cards, rules).
[[nodiscard]] bool wrapsWithWidth(const MarkdownBlock& block, bool nested);

// Whether the view holds something of the reader's that a new view would lose: a selection,
// the focus, a card's open zoom window (a card's own state the column keeps).
[[nodiscard]] bool holdsReaderState(const QWidget& view);

} // namespace tov::markdown
