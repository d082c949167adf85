/*
 * Sets up a caption in the placeholder colour, indented by a fixed left margin.
 */
#include "ColloquayMac/Shell/AliasHint.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/LabeledField.h"
#include "TovCore/Support/Localized.h"

namespace tov {

// Stops the build when the title width or spacing changes and the 72 here does not follow.
static_assert(AliasHint::leadingInset == LabeledField::titleWidth + LabeledField::spacing);

AliasHint::AliasHint(QWidget* parent)
    : QLabel(localized("多个别名用逗号或顿号隔开"), parent) {
  setObjectName(QStringLiteral("aliasHint"));
  setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  setForegroundRole(QPalette::PlaceholderText);
  setContentsMargins(leadingInset, 0, 0, 0);
}

} // namespace tov
