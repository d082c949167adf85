/*
 * Turns a store's change stream into Qt signals. It gives the generic follower one function that
 * opens the stream and two handlers, for values and for failure.
 */
#include "ColloquayMac/Model/ProjectLibraryFollower.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Support/ErrorText.h"
#include "TovStore/Database/AppDatabase.h"

namespace tov {

ProjectLibraryFollower::ProjectLibraryFollower(QObject* parent) : QObject(parent) {}

ProjectLibraryFollower::~ProjectLibraryFollower() = default;

void ProjectLibraryFollower::follow(std::shared_ptr<AppDatabase> database,
                                    const QString& projectID) {
  // The project id is captured by copy because the handlers run after this call has returned, when
  // the caller's string may be gone.
  m_follower.follow(
      this, std::move(database),
      [projectID](const AppDatabase& store) { return store.observeProjectLibrary(projectID); },
      [this](ProjectLibrary library) { Q_EMIT delivered(library); },
      [this, projectID](const std::exception& error) {
        // The reason is logged here because failed() carries none to its receivers.
        qCWarning(modelLog) << "the library of" << projectID << "stopped:" << describeError(error);
        Q_EMIT failed();
      });
}

void ProjectLibraryFollower::stop() {
  m_follower.stop();
}

} // namespace tov
