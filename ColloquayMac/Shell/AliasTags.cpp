/*
 * Rebuilds every tag when the list differs from the stored one, in content or order.
 */
#include "ColloquayMac/Shell/AliasTags.h"

#include "ColloquayMac/Shell/CapsuleLabel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/FlowLayout.h"

namespace tov {

AliasTags::AliasTags(QWidget* parent)
    : QWidget(parent), m_layout(new FlowLayout(tagSpacing, this)) {
  // A first empty list equals the initial one, so setAliases returns early; the hidden state has
  // to be set here.
  setVisible(false);
}

AliasTags::~AliasTags() = default;

void AliasTags::setAliases(const QStringList& aliases) {
  if (aliases == m_aliases)
    return;
  m_aliases = aliases;
  // takeAt only detaches the item, so the tag and its item are both deleted here.
  while (QLayoutItem* item = m_layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& alias : aliases) {
    auto* tag = new CapsuleLabel(alias, QMargins(8, 2, 8, 2), this);
    tag->setObjectName(QStringLiteral("aliasTag"));
    tag->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    m_layout->addWidget(tag);
  }
  setVisible(!aliases.isEmpty());
  updateGeometry();
}

} // namespace tov
