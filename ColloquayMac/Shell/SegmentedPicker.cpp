#include "ColloquayMac/Shell/SegmentedPicker.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QApplication>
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
  connect(m_group, &QButtonGroup::idToggled, this, [this] { paintSegments(); });
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          [this] { paintSegments(); });
  paintSegments();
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

void SegmentedPicker::paintSegments() {
  // A pressed-in bevel barely shows in the dark appearance: the chosen segment is filled.
  for (QAbstractButton* segment : m_group->buttons()) {
    QPalette palette = QApplication::palette(segment);
    if (segment->isChecked()) {
      palette.setColor(QPalette::Button, ColloquayTheme::current(ColloquayTheme::SystemColor::accent));
      palette.setColor(QPalette::ButtonText, Qt::white);
    }
    segment->setPalette(palette);
  }
}

} // namespace tov
