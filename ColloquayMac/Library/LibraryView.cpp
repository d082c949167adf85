#include "ColloquayMac/Library/LibraryView.h"

#include "ColloquayMac/Library/CardsPage.h"
#include "ColloquayMac/Library/PeoplePage.h"
#include "ColloquayMac/Library/TodosPage.h"
#include "ColloquayMac/Library/VocabularyPage.h"

#include <QVBoxLayout>

namespace tov {
namespace {

QWidget* makePage(AppModel& model, const QString& projectID, LibraryKind kind) {
  switch (kind) {
  case LibraryKind::people:
    return new PeoplePage(model, projectID);
  case LibraryKind::todos:
    return new TodosPage(model, projectID);
  case LibraryKind::cards:
    return new CardsPage(model, projectID);
  case LibraryKind::vocabulary:
    return new VocabularyPage(model, projectID);
  }
  Q_UNREACHABLE();
  return nullptr;
}

} // namespace

LibraryView::LibraryView(AppModel& model, QString projectID, LibraryKind kind, QWidget* parent)
    : QWidget(parent), m_projectID(std::move(projectID)), m_kind(kind),
      m_page(makePage(model, m_projectID, kind)) {
  setObjectName(QStringLiteral("libraryView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_page);
}

LibraryView::~LibraryView() = default;

} // namespace tov
