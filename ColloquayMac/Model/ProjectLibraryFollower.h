#pragma once

#include "ColloquayMac/Model/StoreFollower.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tov {

class AppDatabase;

// Follows one project's library change stream for a library page, as signals. follow() ends
// the previous subscription before the new one starts, and no value of the old project
// arrives after it. Main thread; the stream's values arrive there.
class ProjectLibraryFollower : public QObject {
  Q_OBJECT
public:
  explicit ProjectLibraryFollower(QObject* parent = nullptr);
  ~ProjectLibraryFollower() override;

  void follow(std::shared_ptr<AppDatabase> database, const QString& projectID);
  void stop();

Q_SIGNALS:
  // Every value of the stream, in order.
  void delivered(const tov::ProjectLibrary& library);
  // The stream failed; nothing follows until follow() is called again.
  void failed();

private:
  StoreFollower<ProjectLibrary> m_follower;
};

} // namespace tov
