#pragma once

#include <QAbstractButton>

class QLabel;

namespace tov {

// One clickable hit of the search results: its title, a caption line, and, when given, the
// marked snippet (rich text built escaped, at most two lines). The whole row is the target.
class SearchHitRow : public QAbstractButton {
  Q_OBJECT
public:
  SearchHitRow(const QString& title, const QString& line, const QString& snippetHtml,
               bool hasSnippet, QWidget* parent = nullptr);
  ~SearchHitRow() override;

  [[nodiscard]] QLabel* titleLabel() const { return m_title; }
  [[nodiscard]] QLabel* lineLabel() const { return m_line; }
  // None when the hit has no snippet line.
  [[nodiscard]] QLabel* snippetLabel() const { return m_snippet; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  QLabel* m_title;
  QLabel* m_line;
  QLabel* m_snippet = nullptr;
  bool m_hovered = false;
};

} // namespace tov
