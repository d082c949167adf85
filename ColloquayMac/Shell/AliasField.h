#pragma once

#include <QString>
#include <QWidget>

namespace tov {

class LabeledTextField;

// The row in which a person's aliases are typed as one text ("别名"), with the hint under
// it. It edits the whole text and never splits it: turning it into aliases is the caller's.
class AliasField : public QWidget {
  Q_OBJECT
public:
  explicit AliasField(QWidget* parent = nullptr);
  ~AliasField() override;

  [[nodiscard]] QString text() const;
  // Replaces the text without emitting textEdited.
  void setText(const QString& text);
  [[nodiscard]] LabeledTextField* field() const { return m_field; }

Q_SIGNALS:
  void textEdited(const QString& text);

private:
  LabeledTextField* m_field;
};

} // namespace tov
