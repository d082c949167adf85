#pragma once

#include <QLabel>
#include <QMargins>
#include <QString>

namespace tov {

// Plain text on a capsule of the quaternary fill, padded by `padding`: alias tags and
// hotword chips.
class CapsuleLabel : public QLabel {
  Q_OBJECT
public:
  CapsuleLabel(const QString& text, QMargins padding, QWidget* parent = nullptr);
  ~CapsuleLabel() override;

protected:
  void paintEvent(QPaintEvent* event) override;
};

} // namespace tov
