#include "ColloquayMac/Model/ProjectLibraryFollower.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Support/ErrorText.h"
#include "TovStore/Database/AppDatabase.h"

#include <QPointer>

namespace tov {

ProjectLibraryFollower::ProjectLibraryFollower(QObject* parent) : QObject(parent) {}

ProjectLibraryFollower::~ProjectLibraryFollower() {
  m_token.cancel();
}

void ProjectLibraryFollower::follow(std::shared_ptr<AppDatabase> database,
                                    const QString& projectID) {
  stop();
  m_token = CancelToken();
  (void)run(m_generation, m_token, std::move(database), projectID);
}

void ProjectLibraryFollower::stop() {
  m_token.cancel();
  ++m_generation;
}

QCoro::Task<void> ProjectLibraryFollower::run(std::uint64_t generation, CancelToken token,
                                              std::shared_ptr<AppDatabase> database,
                                              QString projectID) {
  const QPointer<ProjectLibraryFollower> self(this);
  try {
    ChangeStream<ProjectLibrary> stream = database->observeProjectLibrary(projectID);
    while (true) {
      std::optional<ProjectLibrary> value = co_await stream.next(token);
      if (!self || generation != m_generation || !value)
        co_return;
      Q_EMIT delivered(*value);
    }
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& error) {
    if (!self || generation != m_generation)
      co_return;
    qCWarning(modelLog) << "the library of" << projectID << "stopped:" << describeError(error);
    Q_EMIT failed();
  }
}

} // namespace tov
