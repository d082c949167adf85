/*
 * Builds a titled, wrapping strip of chips from its own copy of the hotwords and turns a chip's
 * context menu into signals. A menu request on a chip passes that hotword's id to menuFor(), which
 * finds the record in m_hotwords and builds the actions for it. Triggering an action emits the
 * whole record; the chips and the list stay as they were built.
 */
#include "ColloquayMac/Library/HotwordGroupRow.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Shell/CapsuleLabel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/FlowLayout.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"

#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace tov {

HotwordGroupRow::HotwordGroupRow(HotwordCategory category, const QList<HotwordRecord>& hotwords,
                                 QWidget* parent)
    : QWidget(parent), m_category(category), m_hotwords(hotwords) {
  setObjectName(QStringLiteral("hotwordGroup"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 2, 0, 2);
  column->setSpacing(4);
  QLabel* title = makeSecondaryLabel(label(category), ColloquayTheme::TextStyle::caption, this);
  title->setObjectName(QStringLiteral("categoryTitle"));
  column->addWidget(title);
  auto* chips = new QWidget(this);
  auto* flow = new FlowLayout(6, chips);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const HotwordRecord& hotword : m_hotwords) {
    auto* chip = new CapsuleLabel(hotword.term, QMargins(8, 3, 8, 3), chips);
    chip->setObjectName(QStringLiteral("hotwordChip"));
    chip->setContextMenuPolicy(Qt::CustomContextMenu);
    chip->setProperty("hotwordID", hotword.id);
    flow->addWidget(chip);
    // The id is captured by value because `hotword` refers to a loop element and the request comes
    // long after the loop. `at` is in the chip's coordinates, while popup() expects a screen
    // position.
    connect(chip, &QWidget::customContextMenuRequested, this, [this, chip, id = hotword.id](QPoint at) {
      if (QMenu* menu = menuFor(id, this)) {
        // popup() returns at once, so the menu can't be freed here: it deletes itself on closing,
        // or goes with the row that is its parent.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(chip->mapToGlobal(at));
      }
    });
  }
  column->addWidget(chips);
}

HotwordGroupRow::~HotwordGroupRow() = default;

QMenu* HotwordGroupRow::menuFor(const QString& hotwordID, QWidget* parent) {
  const auto found = std::find_if(m_hotwords.begin(), m_hotwords.end(),
                                  [&](const HotwordRecord& h) { return h.id == hotwordID; });
  if (found == m_hotwords.end())
    return nullptr;
  // Both actions capture this copy, so the signal carries the record as it was when the menu was
  // built.
  const HotwordRecord hotword = *found;
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("hotwordMenu"));
  QAction* scope = menu->addAction(hotword.isGlobal ? localized("改为仅本项目") : localized("设为通用"));
  scope->setObjectName(QStringLiteral("changeScope"));
  connect(scope, &QAction::triggered, this, [this, hotword] { Q_EMIT scopeChangeRequested(hotword); });
  QAction* remove = menu->addAction(localized("删除"));
  remove->setObjectName(QStringLiteral("delete"));
  connect(remove, &QAction::triggered, this, [this, hotword] { Q_EMIT deleteRequested(hotword); });
  return menu;
}

} // namespace tov
