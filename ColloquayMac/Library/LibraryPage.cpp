/*
 * Connects a page to its project's library and to the model's reveal requests. Each delivered
 * value is stored in m_library before libraryChanged() runs, so subclasses read it from there.
 * Nothing is delivered until startLoading(), which calls a pure virtual method and therefore can't
 * run from this class's constructor.
 */
#include "ColloquayMac/Library/LibraryPage.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ProjectLibraryFollower.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"

#include <QItemSelectionModel>
#include <QListView>

namespace tov {

LibraryPage::LibraryPage(AppModel& model, QString projectID, LibraryKind kind, QWidget* parent)
    : QWidget(parent), m_model(model), m_projectID(std::move(projectID)), m_kind(kind),
      m_follower(new ProjectLibraryFollower(this)) {
  connect(m_follower, &ProjectLibraryFollower::delivered, this,
          [this](const ProjectLibrary& library) {
            m_library = library;
            libraryChanged();
            Q_EMIT libraryDelivered();
          });
  connect(m_follower, &ProjectLibraryFollower::failed, this,
          [this] { m_model.setErrorMessage(localized("读取资料库失败")); });
  connect(&m_model, &AppModel::libraryFocusChanged, this, [this] { applyLibraryFocus(); });
}

LibraryPage::~LibraryPage() = default;

void LibraryPage::startLoading() {
  // Taken first, so the first library value already finds the requested item selected.
  applyLibraryFocus();
  m_follower->follow(m_model.environment().engine->database(), m_projectID);
}

std::optional<QString> LibraryPage::takeLibraryFocus() {
  const std::optional<LibraryFocus> focus = m_model.libraryFocus();
  if (!focus || focus->kind != m_kind || focus->projectID != m_projectID)
    return std::nullopt;
  // `focus` is a local copy, so its itemID outlasts this clearing.
  m_model.setLibraryFocus(std::nullopt);
  return focus->itemID;
}

void LibraryPage::showCurrent(QListView& list, const QModelIndex& index) {
  if (list.currentIndex() == index)
    return;
  const QSignalBlocker blocker(list.selectionModel());
  if (index.isValid())
    list.setCurrentIndex(index);
  else
    list.selectionModel()->clear();
  // With its selection model blocked, the view isn't told of the change and wouldn't repaint by
  // itself.
  list.viewport()->update();
}

} // namespace tov
