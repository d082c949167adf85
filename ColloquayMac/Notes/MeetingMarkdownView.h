#pragma once

#include "TovEngine/MarkdownBlock.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

class QTimer;

namespace tov {

// A meeting's notes drawn as a column of block views (headings, paragraphs, list items,
// quotes, callouts, code, tables, rules) with "mermaid" code as diagram cards. The blocks come
// from the engine's parser; inline markup becomes rich text. The column is built once per
// text change, not per paint; a diagram card that stays at the same position keeps its state.
//
// A long note is a column of heights: every block is measured at the view's width, a turn of
// the event loop at a time, and only the blocks in sight, or about to come into it, have
// views; a view far out of sight goes again, unless it holds a selection, the focus or a
// card. A text too long for one view is a column of parts made in turns of their own. The
// view scrolls the column itself, with no widget as tall as the note (a widget is at most
// 16,777,215 px tall): the scroll range is the column's height. The block at the top stays
// there while blocks above it are measured and across a change of width. A callout's body
// (`nested`) does not scroll: it is as tall as its column. Each block, and each part, is
// selectable on its own: a selection cannot run across them. Main thread.
class MeetingMarkdownView : public QAbstractScrollArea {
  Q_OBJECT

public:
  // `nested` draws a callout's body: code stays code, and callouts inside are one text.
  explicit MeetingMarkdownView(bool nested = false, QWidget* parent = nullptr);
  ~MeetingMarkdownView() override;

  // Rebuilds the column when the text differs from the one shown. A short text is whole on
  // return; a longer one as far as the first turn of building took it; one of over a million
  // characters has no blocks till a worker thread has parsed it, a turn or more later.
  void setText(const QString& text);
  // Whether every block is measured at the view's width, every part of a long text built, and
  // every block in sight or about to be has its view, callout bodies included.
  [[nodiscard]] bool isComplete() const;
  [[nodiscard]] const QString& text() const { return m_text; }
  [[nodiscard]] bool isNested() const { return m_nested; }

  [[nodiscard]] qsizetype blockCount() const;
  // The view of block `index`, or none while the block is out of sight; each view carries its
  // kind in the property "markdownBlock".
  [[nodiscard]] QWidget* blockView(qsizetype index) const;
  // The views there are, in the order of their blocks.
  [[nodiscard]] QList<QWidget*> blockViews() const;
  // Where block `index` stands in the column and how tall it is: measured at the view's width,
  // or a guess while it waits for its turn. The column's top is the top of the scroll range:
  // a block's view stands at its top less the scroll bar's value in the viewport.
  [[nodiscard]] int blockTop(qsizetype index) const;
  [[nodiscard]] int blockHeight(qsizetype index) const;
  [[nodiscard]] bool isMeasured(qsizetype index) const;
  // How many blocks are measured at the view's width.
  [[nodiscard]] qsizetype measuredBlocks() const;
  // The block at `y` of the column (the one above when `y` falls between two), or -1.
  [[nodiscard]] qsizetype blockAt(int y) const;
  // The column's height at the view's width: what the scroll range spans.
  [[nodiscard]] int columnHeight() const;
  // Room between the column and the scroll bar.
  void setTrailingInset(int inset);

  // Inline Markdown (emphasis, strong, strike-through, code spans, links) as rich text with
  // white space and line feeds kept. Markup that does not close stays literal text. Links
  // keep only http, https and mailto addresses.
  [[nodiscard]] static QString inlineText(QStringView source);

  // A callout's body is as tall as its column: at the view's width the column's height; at
  // another, a guess from it, as only the width the view gets is laid out. A view that scrolls
  // takes the room it is given.
  [[nodiscard]] bool hasHeightForWidth() const override { return m_nested; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  struct Column;

  void rebuild();
  // The blocks of the text: their guessed heights, and the first views.
  void adopt(QList<MarkdownBlock> blocks);
  // A new appearance: the views are made again, the heights stay.
  void restyle();
  // One turn of work: the views in sight, the next parts of long texts, then blocks measured
  // in order, about a turn's worth of text.
  void turn();
  void scheduleTurn();
  // Views for what is in sight, the heights of the views, their places, the reader's place
  // kept; `budget` learns what the views cost.
  void settle(qsizetype& budget);
  // The blocks measured at the view's width are measured again, the views' heights first.
  void relayout();
  // Views for the blocks in sight, and for some of those about to come into it.
  void showSight(qsizetype& budget);
  void releaseFarViews();
  void makeView(qsizetype index);
  // The height of block `index` at the column's width, without a view.
  [[nodiscard]] int measure(qsizetype index, const QFont& columnFont) const;
  void setHeight(qsizetype index, int height, bool measured);
  void refreshViewHeights();
  void place();
  // Tells the scroll bar, or a callout's layout, a new height of the column.
  void reportHeight();
  // Puts the block the reader had at the top back there; whether that scrolled.
  bool keepPlace();
  void rememberPlace();
  void sightMoved();
  // The viewport's new size: a new width lays the column out again.
  void viewportResized();
  // The part of the column in sight, in the column's coordinates.
  [[nodiscard]] QRect sight() const;
  // How far the column is scrolled: the column's y at the viewport's top.
  [[nodiscard]] int offset() const;

  bool m_nested = false;
  bool m_built = false;
  QString m_text;
  std::unique_ptr<Column> m_column;
  QTimer* m_step = nullptr;
};

} // namespace tov
