/*
 * Holds what both outline displays need: the placeholder's widgets, the switch between topics and
 * placeholder, and the lookup of a meeting's activity. The functions keep no state; the list and
 * the placeholder carry it.
 */
#include "ColloquayMac/Outline/OutlineViewParts.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Outline/OutlineListView.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "TovStore/Values/StoredOutline.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tov {

// The caller gets the title's label through `title`, which must not be null, and sets its text
// later; the placeholder owns it.
QWidget* makeOutlinePlaceholder(QWidget* parent, QLabel** title) {
  auto* placeholder = new QWidget(parent);
  placeholder->setObjectName(QStringLiteral("outlinePlaceholder"));
  auto* layout = new QVBoxLayout(placeholder);
  layout->addStretch();
  auto* symbol = new QLabel(placeholder);
  symbol->setObjectName(QStringLiteral("outlinePlaceholderSymbol"));
  Icons::show(*symbol, Icons::Symbol::outline, 40, Icons::secondaryColor);
  symbol->setAlignment(Qt::AlignCenter);
  layout->addWidget(symbol);
  *title = new QLabel(placeholder);
  (*title)->setObjectName(QStringLiteral("outlinePlaceholderTitle"));
  (*title)->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title3));
  (*title)->setAlignment(Qt::AlignCenter);
  (*title)->setWordWrap(true);
  layout->addWidget(*title);
  layout->addStretch();
  return placeholder;
}

void showTopicsOrPlaceholder(OutlineListView& list, QWidget& placeholder,
                             const std::optional<StoredOutline>& outline) {
  // A stored outline without topics counts like none at all. Clearing the list in that case,
  // rather than just hiding it, is what makes the next topics appear unmarked.
  const bool hasNodes = outline && !outline->state.nodes.isEmpty();
  if (hasNodes)
    list.setNodes(outline->state.nodes);
  else
    list.clear();
  list.setVisible(hasNodes);
  placeholder.setVisible(!hasNodes);
}

std::optional<OutlineActivity> meetingOutlineActivity(const AppModel& model,
                                                      const QString& meetingID) {
  const auto found = model.outlineActivity().constFind(meetingID);
  if (found == model.outlineActivity().constEnd())
    return std::nullopt;
  // Returned as a copy, so the caller holds no iterator into the model.
  return *found;
}

} // namespace tov
