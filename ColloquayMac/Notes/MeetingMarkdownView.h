#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <memory>

class QTimer;
class QVBoxLayout;

namespace tov {

// A meeting's notes drawn as a column of block views (headings, paragraphs, list items,
// quotes, callouts, code, tables, rules) with "mermaid" code as diagram cards. The blocks come
// from the engine's parser; inline markup becomes rich text. The column is built once per
// text change, not per paint; a diagram card that stays at the same position keeps its state.
// A long text is built a part at a time, the window handling its events in between: a block
// first, then its text in parts of some ten thousand characters (each its own view), then the
// next block. Each block, and each part, is selectable on its own: a selection cannot run
// across them. Main thread.
class MeetingMarkdownView : public QWidget {
  Q_OBJECT

public:
  // `nested` draws a callout's body: code stays code, and callouts inside are one text.
  explicit MeetingMarkdownView(bool nested = false, QWidget* parent = nullptr);
  ~MeetingMarkdownView() override;

  // Rebuilds the column when the text differs from the one shown. A short text is whole on
  // return; a longer one as far as the first turn of building took it.
  void setText(const QString& text);
  // Whether every block of the text, and all of its text, is built, callout bodies included.
  [[nodiscard]] bool isComplete() const;
  [[nodiscard]] const QString& text() const { return m_text; }
  [[nodiscard]] bool isNested() const { return m_nested; }
  // The block views built so far, in order; each carries its kind in the property "markdownBlock".
  [[nodiscard]] QList<QWidget*> blockViews() const { return m_blocks; }

  // Inline Markdown (emphasis, strong, strike-through, code spans, links) as rich text with
  // white space and line feeds kept. Markup that does not close stays literal text. Links
  // keep only http, https and mailto addresses.
  [[nodiscard]] static QString inlineText(QStringView source);

private:
  struct Build;

  void rebuild();
  // Builds on until about a turn's worth of text is built, then waits for the next turn.
  void buildSome();
  // Builds the view of one block (its long text only begun); returns the text it took.
  qsizetype buildBlock(qsizetype index);

  bool m_nested = false;
  bool m_built = false;
  QString m_text;
  QVBoxLayout* m_layout = nullptr;
  QList<QWidget*> m_blocks;
  std::unique_ptr<Build> m_build;  // while the text is not all built
  QTimer* m_step = nullptr;
};

} // namespace tov
