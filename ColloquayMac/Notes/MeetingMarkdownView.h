#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QWidget>

class QVBoxLayout;

namespace tov {

// A meeting's notes drawn as a column of block views (headings, paragraphs, list items,
// quotes, callouts, code, tables, rules) with "mermaid" code as diagram cards. The blocks come
// from the engine's parser; inline markup becomes rich text. The column is built once per
// text change, not per paint; a diagram card that stays at the same position keeps its state.
// Each block is selectable on its own: a selection cannot run across blocks. Main thread.
class MeetingMarkdownView : public QWidget {
  Q_OBJECT

public:
  // `nested` draws a callout's body: code stays code, and callouts inside are one text.
  explicit MeetingMarkdownView(bool nested = false, QWidget* parent = nullptr);
  ~MeetingMarkdownView() override;

  // Rebuilds the column when the text differs from the one shown.
  void setText(const QString& text);
  [[nodiscard]] const QString& text() const { return m_text; }
  [[nodiscard]] bool isNested() const { return m_nested; }
  // The block views in order; each carries its kind in the property "markdownBlock".
  [[nodiscard]] QList<QWidget*> blockViews() const { return m_blocks; }

  // Inline Markdown (emphasis, strong, strike-through, code spans, links) as rich text with
  // white space and line feeds kept. Markup that does not close stays literal text. Links
  // keep only http, https and mailto addresses.
  [[nodiscard]] static QString inlineText(QStringView source);

private:
  void rebuild();

  bool m_nested = false;
  bool m_built = false;
  QString m_text;
  QVBoxLayout* m_layout = nullptr;
  QList<QWidget*> m_blocks;
};

} // namespace tov
