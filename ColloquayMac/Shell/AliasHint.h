#pragma once

#include <QLabel>

namespace tov {

// The caption under an alias row that says how to separate aliases; it starts under the
// row's content column.
class AliasHint : public QLabel {
  Q_OBJECT
public:
  static constexpr int leadingInset = 72;  // LabeledField's title column and spacing

  explicit AliasHint(QWidget* parent = nullptr);
};

} // namespace tov
