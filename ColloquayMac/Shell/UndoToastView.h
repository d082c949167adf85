#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tov {

// The transient banner that offers to take back the last review or replacement action: the
// message verbatim and the button "撤销" on a capsule with a soft shadow. It holds one
// offer at a time; "撤销" runs the offer's action once, drops it and emits undone(), on
// which the owner withdraws the banner. Main thread.
class UndoToastView : public QWidget {
  Q_OBJECT
public:
  explicit UndoToastView(QWidget* parent = nullptr);
  ~UndoToastView() override;

  // Replaces the offer shown.
  void setToast(const QString& message, std::function<void()> undo);
  [[nodiscard]] QString message() const;
  [[nodiscard]] QPushButton* undoButton() const { return m_button; }

Q_SIGNALS:
  // The offer's action has run; the banner is to go.
  void undone();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void undo();

  QLabel* m_message;
  QPushButton* m_button;
  std::function<void()> m_undo;
};

} // namespace tov
