#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace tov {

// A form row: the title in the secondary text colour, right-aligned in a column 64 pixels
// wide (a longer title wraps, never widens the column), and 8 pixels beside it the content,
// the title's first line level with the content's first line of text. The row takes
// ownership of `content`. Without content the row is its title alone, in the primary text
// colour from the row's start: an item of the form, not a field left without a value.
class LabeledField : public QWidget {
  Q_OBJECT
public:
  static constexpr int titleWidth = 64;
  static constexpr int spacing = 8;

  LabeledField(const QString& title, QWidget* content, QWidget* parent = nullptr);
  ~LabeledField() override;

  // The rows of one form with a common title column, as wide as the widest title but at
  // least 64 pixels: no title wraps inside a word. A row of its title alone keeps its width.
  static void alignTitles(const QList<LabeledField*>& rows);

  [[nodiscard]] QWidget* content() const { return m_content; }  // none for a title alone
  [[nodiscard]] QLabel* titleLabel() const { return m_title; }

private:
  QLabel* m_title;
  QWidget* m_content;
};

} // namespace tov
