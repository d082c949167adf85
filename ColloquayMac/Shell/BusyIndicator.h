#pragma once

#include <QWidget>

class QTimer;

namespace tov {

// The one busy indicator of every view: a small spinner of spokes in the text colour, the
// brightest one turning while the indicator is shown. It has no value; where the amount
// done is known, a determinate bar stands in its place instead of beside it. Main thread.
class BusyIndicator : public QWidget {
  Q_OBJECT
public:
  // `diameter` in pixels; 16 is the small size that sits in a line of text.
  explicit BusyIndicator(QWidget* parent = nullptr, int diameter = 16);
  ~BusyIndicator() override;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  // Whether it turns (only while shown).
  [[nodiscard]] bool isSpinning() const;
  // The spoke drawn brightest, which moves on while it spins.
  [[nodiscard]] int leadingSpoke() const { return m_leading; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  QTimer* m_turn;
  int m_diameter;
  int m_leading = 0;
};

} // namespace tov
