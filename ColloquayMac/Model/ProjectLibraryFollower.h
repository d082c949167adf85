#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace tov {

class AppDatabase;

// Follows one project's library change stream for a library page. follow() ends the
// previous subscription before the new one starts, and a generation check drops any value
// that still arrives for the old project. Main thread; the stream's values arrive there.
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
  QCoro::Task<void> run(std::uint64_t generation, CancelToken token,
                        std::shared_ptr<AppDatabase> database, QString projectID);

  std::uint64_t m_generation = 0;
  CancelToken m_token;
};

} // namespace tov
