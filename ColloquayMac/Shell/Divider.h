#pragma once

#include <QWidget>

namespace tov {

// A one-pixel line between parts of a view, across its layout's direction for
// Qt::Horizontal (a rule between rows) or down it for Qt::Vertical (a rule between
// columns). It paints in the theme's border colour of the appearance current at paint
// time, so it follows a change of appearance like the rest of the window. Main thread.
class Divider : public QWidget {
  Q_OBJECT
public:
  explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

  [[nodiscard]] Qt::Orientation orientation() const { return m_orientation; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Qt::Orientation m_orientation;
};

} // namespace tov
