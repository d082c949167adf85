#pragma once

#include <QComboBox>

class QStyleOptionComboBox;

namespace tov {

// The picker of names from outside the program (projects, services, people, templates). It
// takes the width its row gives it and asks for no more than a short name needs, whatever
// the names it holds: the chosen name is cut with "…" where it does not fit, and the list it
// opens is no wider than the picker or one line measure, whichever is wider. Its items keep
// the names whole; the chosen name and every item cut with "…" show the whole name as their
// tooltip. Main thread.
class NamePicker : public QComboBox {
  Q_OBJECT
public:
  explicit NamePicker(QWidget* parent = nullptr);
  ~NamePicker() override;

  void showPopup() override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  // The chosen name as the field shows it, cut to the field's width.
  [[nodiscard]] QString fieldText(const QStyleOptionComboBox& option) const;
};

} // namespace tov
