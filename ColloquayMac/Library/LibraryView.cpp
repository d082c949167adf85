/*
 * Picks the page widget for a library kind and lets it fill the view.
 */
#include "ColloquayMac/Library/LibraryView.h"

#include "ColloquayMac/Library/CardsPage.h"
#include "ColloquayMac/Library/PeoplePage.h"
#include "ColloquayMac/Library/TodosPage.h"
#include "ColloquayMac/Library/VocabularyPage.h"

#include <QVBoxLayout>

namespace tov {
namespace {

QWidget* makePage(AppModel& model, const QString& projectID, LibraryKind kind,
                  const LibraryView* replaced) {
  switch (kind) {
  case LibraryKind::people:
    return new PeoplePage(model, projectID);
  case LibraryKind::todos:
    if (const auto* todos = replaced ? qobject_cast<const TodosPage*>(replaced->page()) : nullptr)
      return new TodosPage(model, projectID, nullptr, todos->status(), todos->query());
    return new TodosPage(model, projectID);
  case LibraryKind::cards:
    return new CardsPage(model, projectID);
  case LibraryKind::vocabulary:
    return new VocabularyPage(model, projectID);
  }
  // Each case above returns, so only a value outside the listed kinds gets here.
  Q_UNREACHABLE();
  return nullptr;
}

} // namespace

// makePage() reads m_projectID, since the parameter has been moved from; m_projectID must stay
// declared before m_page.
LibraryView::LibraryView(AppModel& model, QString projectID, LibraryKind kind,
                         const LibraryView* replaced, QWidget* parent)
    : QWidget(parent), m_projectID(std::move(projectID)), m_kind(kind),
      m_page(makePage(model, m_projectID, kind, replaced)) {
  setObjectName(QStringLiteral("libraryView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_page);
}

LibraryView::~LibraryView() = default;

} // namespace tov
