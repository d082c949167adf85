#pragma once

#include <QLabel>
#include <QString>

namespace tov {

// A one-line plain-text label that shortens its text to the width it gets, with an ellipsis
// where `mode` says, instead of growing or wrapping. The full text stays available.
class ElidedLabel : public QLabel {
  Q_OBJECT
public:
  explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
  ~ElidedLabel() override;

  void setFullText(const QString& text);
  [[nodiscard]] const QString& fullText() const { return m_fullText; }

  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void elide();

  Qt::TextElideMode m_mode;
  QString m_fullText;
};

} // namespace tov
