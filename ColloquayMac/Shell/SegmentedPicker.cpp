#include "ColloquayMac/Shell/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace tov {

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_group->setExclusive(true);
  for (qsizetype index = 0; index < titles.size(); ++index) {
    auto* segment = new QPushButton(titles.at(index), this);
    segment->setCheckable(true);
    segment->setAutoDefault(false);
    segment->setFocusPolicy(Qt::TabFocus);
    row->addWidget(segment, 1);
    m_group->addButton(segment, static_cast<int>(index));
  }
  if (!titles.isEmpty())
    m_group->button(0)->setChecked(true);
  connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
}

SegmentedPicker::~SegmentedPicker() = default;

int SegmentedPicker::currentIndex() const {
  return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index) {
  if (QAbstractButton* segment = m_group->button(index))
    segment->setChecked(true);
}

QAbstractButton* SegmentedPicker::segment(int index) const {
  return m_group->button(index);
}

} // namespace tov
