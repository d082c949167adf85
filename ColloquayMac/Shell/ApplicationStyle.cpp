#include "ColloquayMac/Shell/ApplicationStyle.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"

#include <QStyleOptionButton>

#include <algorithm>

namespace tov {
namespace {

// Room on each side of a push button's label beyond the base style's own margin, which
// Chinese labels filled edge to edge.
constexpr int labelPadding = 8;

} // namespace

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
  switch (hint) {
  case SH_DialogButtonBox_ButtonsHaveIcons:
    return 0;
  case SH_LineEdit_PasswordCharacter:
    // The base style's black circle comes from the CJK face as a full-width disc; this dot,
    // missing there, comes from the Latin face.
    return 0x2219;
  default:
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

QIcon ApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                     const QWidget* widget) const {
  switch (standardIcon) {
  case SP_MessageBoxWarning:
  case SP_MessageBoxCritical:
    return Icons::icon(Icons::Symbol::warning,
                       [] { return ColloquayTheme::current(ColloquayTheme::SystemColor::yellow); });
  case SP_MessageBoxInformation:
  case SP_MessageBoxQuestion:
    return Icons::icon(Icons::Symbol::application);
  default:
    return QProxyStyle::standardIcon(standardIcon, option, widget);
  }
}

QSize ApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& size, const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_PushButton) {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (button && !button->text.isEmpty())
      result.setWidth(std::max(result.width(),
                               size.width() + 2 * (pixelMetric(PM_ButtonMargin, option, widget) + labelPadding)));
  }
  return result;
}

} // namespace tov
