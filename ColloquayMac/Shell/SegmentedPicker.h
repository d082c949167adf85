#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace tov {

// The segmented control of every view: one strip of exclusive, joined segments, the chosen
// one in the selection colour. A segment asks for no more than one line measure, and a long
// title is drawn cut in the middle where the strip has less room. Choosing a segment emits `chosen` with its index;
// setCurrentIndex does not. Segments may be renamed, renamed objects or hidden through
// segment(). Main thread.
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

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void markEnds();

  QButtonGroup* m_group;
};

} // namespace tov
