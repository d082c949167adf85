#pragma once

#include <QFrame>

class QLineEdit;
class QToolButton;

namespace tov {

// Every search field of the application (named "searchBox"): the search symbol, a text
// field without a frame of its own ("searchField") and, only while it holds text, a clear
// button of the bundled set ("clearSearch"), in a rounded box filled with the quaternary
// fill and ringed in the link colour while the text field has the focus. Colours are read
// while painting. Main thread.
class SearchField : public QFrame {
  Q_OBJECT
public:
  explicit SearchField(const QString& placeholder = QString(), QWidget* parent = nullptr);

  [[nodiscard]] QLineEdit* lineEdit() const { return m_edit; }
  [[nodiscard]] QToolButton* clearButton() const { return m_clear; }
  // Shows `text` without the text field's change signals.
  void showTextQuietly(const QString& text);
  // Makes the box exactly `height` tall, as a button beside it in one row is, taking the
  // difference from the room above and below the text.
  void fitHeight(int height);

Q_SIGNALS:
  // The clear button emptied the field (after its textChanged).
  void cleared();

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void updateClearButton();

  QLineEdit* m_edit;
  QToolButton* m_clear;
};

} // namespace tov
