#include "ColloquayMac/Shell/NamePicker.h"

#include "ColloquayMac/Shell/PlainText.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace tov {

namespace {

// What the picker asks for, in characters: enough for a short name.
constexpr int namePickerCharacters = 16;

} // namespace

NamePicker::NamePicker(QWidget* parent) : QComboBox(parent) {
  // Qt's own hint measures every item, and a 10,000-character name made a sheet of 76,000
  // pixels.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(namePickerCharacters);
}

NamePicker::~NamePicker() = default;

void NamePicker::showPopup() {
  QComboBox::showPopup();
  // Qt widens the list to its longest name, up to the screen.
  QWidget* list = view()->window();
  const int widest = std::max(width(), lineMeasure(fontMetrics()));
  if (list->width() > widest)
    list->resize(widest, list->height());
  // An item cut at the list's edge carries its whole name as its tooltip: two names alike in
  // their first 60 characters looked the same.
  QStyleOptionViewItem option;
  option.initFrom(view());
  const int room = view()->viewport()->width();
  for (int row = 0; row < count(); ++row) {
    const QModelIndex item = model()->index(row, modelColumn());
    const bool cut = view()->itemDelegate()->sizeHint(option, item).width() > room;
    setItemData(row, cut ? QVariant(wholeTextToolTip(itemText(row))) : QVariant(), Qt::ToolTipRole);
  }
}

bool NamePicker::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && currentIndex() >= 0) {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QString shown = fieldText(option);
    if (shown != option.currentText) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                         wholeTextToolTip(option.currentText), this);
      return true;
    }
  }
  return QComboBox::event(event);
}

QString NamePicker::fieldText(const QStyleOptionComboBox& option) const {
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // The style draws the text a pixel in from each side of the field.
  return fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
}

void NamePicker::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  if (currentIndex() < 0 && !placeholderText().isEmpty()) {
    option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    option.currentText = placeholderText();
  }
  option.currentText = fieldText(option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace tov
