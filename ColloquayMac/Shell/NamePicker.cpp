#include "ColloquayMac/Shell/NamePicker.h"

#include "ColloquayMac/Shell/PlainText.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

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
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // The style draws the text a pixel in from each side of the field.
  option.currentText =
      fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace tov
