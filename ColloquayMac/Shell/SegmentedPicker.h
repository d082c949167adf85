#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace tov {

// A row of exclusive buttons, one per choice, standing for a segmented control. Choosing a
// segment emits `chosen` with its index; setCurrentIndex does not. Main thread.
class SegmentedPicker : public QWidget {
  Q_OBJECT
public:
  explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);
  ~SegmentedPicker() override;

  [[nodiscard]] int currentIndex() const;
  void setCurrentIndex(int index);
  [[nodiscard]] QAbstractButton* segment(int index) const;

Q_SIGNALS:
  void chosen(int index);

private:
  void paintSegments();

  QButtonGroup* m_group;
};

} // namespace tov
