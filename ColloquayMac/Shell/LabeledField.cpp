#include "ColloquayMac/Shell/LabeledField.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>

namespace tov {
namespace {

// Distance from the content's top to the middle of its first line of text.
int firstLineMiddle(QWidget* content, int fallback) {
  // One line of text in the middle of the control's height, which the row leaves at its hint.
  if (qobject_cast<QLineEdit*>(content) || qobject_cast<QComboBox*>(content) ||
      qobject_cast<QAbstractSpinBox*>(content))
    return content->sizeHint().height() / 2;
  if (auto* edit = qobject_cast<QTextEdit*>(content))
    return edit->frameWidth() + static_cast<int>(edit->document()->documentMargin()) +
           edit->fontMetrics().height() / 2;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(content))
    return area->frameWidth() + 4 + area->fontMetrics().height() / 2;
  // A row of controls (a name and its button) centres them on one line.
  if (qobject_cast<QHBoxLayout*>(content->layout()))
    return content->sizeHint().height() / 2;
  return fallback;
}

} // namespace

LabeledField::LabeledField(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), m_title(new QLabel(title, this)), m_content(content) {
  m_title->setObjectName(QStringLiteral("title"));
  m_title->setWordWrap(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  if (!content) {
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(m_title, 1);
    return;
  }
  m_title->setForegroundRole(QPalette::PlaceholderText);
  m_title->setAlignment(Qt::AlignRight | Qt::AlignTop);
  m_title->setFixedWidth(titleWidth);

  const int labelMiddle = m_title->fontMetrics().height() / 2;
  const int inset = std::max(0, firstLineMiddle(content, labelMiddle) - labelMiddle);
  m_title->setContentsMargins(0, inset, 0, 0);
  row->addWidget(m_title, 0, Qt::AlignTop);
  row->addWidget(content, 1, Qt::AlignTop);
}

LabeledField::~LabeledField() = default;

void LabeledField::alignTitles(const QList<LabeledField*>& rows) {
  int widest = titleWidth;
  for (const LabeledField* row : rows)
    // One pixel spare: a label wraps a line that fills its width exactly.
    if (row->m_content)
      widest = std::max(widest, row->m_title->fontMetrics().horizontalAdvance(row->m_title->text()) + 1);
  for (LabeledField* row : rows)
    if (row->m_content)
      row->m_title->setFixedWidth(widest);
}

} // namespace tov
