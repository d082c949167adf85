/*
 * Stacks a labelled text field over its hint and keeps no copy of the text: reads and writes go
 * straight to the inner field, whose edits are emitted again as this row's own signal.
 */
#include "ColloquayMac/Shell/AliasField.h"

#include "ColloquayMac/Shell/AliasHint.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "TovCore/Support/Localized.h"

#include <QVBoxLayout>

namespace tov {

AliasField::AliasField(QWidget* parent)
    : QWidget(parent),
      m_field(new LabeledTextField(localized("别名"), localized("如：王总、老王"),
                                   LabeledTextField::Axis::horizontal, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(m_field);
  column->addWidget(new AliasHint(this), 0, Qt::AlignLeft);
  // Maximum makes the size hint's height the upper limit, so spare height in the parent goes
  // elsewhere.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  connect(m_field, &LabeledTextField::textEdited, this, &AliasField::textEdited);
}

AliasField::~AliasField() = default;

QString AliasField::text() const {
  return m_field->text();
}

void AliasField::setText(const QString& text) {
  m_field->setText(text);
}

} // namespace tov
