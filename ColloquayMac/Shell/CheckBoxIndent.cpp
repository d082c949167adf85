#include "ColloquayMac/Shell/CheckBoxIndent.h"

#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>

namespace tov {

int checkBoxTextIndent(const QCheckBox& box) {
  // Where the style draws the text, which may leave a pixel beyond the indicator's width and
  // the spacing.
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = box.text();
  option.icon = box.icon();
  option.iconSize = box.iconSize();
  return box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box).left();
}

} // namespace tov
