/*
 * Opens a database pool, migrates it and then passes reads, writes, observation and damage queries
 * on to it. Both the file and the in-memory route migrate before the AppDatabase is built, so a
 * caller only ever receives a migrated one. If a step throws, no object is returned and the local
 * unique_ptr releases the pool.
 */
#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Support/Folders.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/DatabasePool.h"
#include "TovStore/Sql/StoreLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cstring>

namespace tov {

namespace {

// The store's folder, private to the user where it is made here.
void createPrivateFolder(const QString& folder) {
  try {
    makeFolders(folder, FolderAccess::user);
  } catch (const FolderCreationError& error) {
    // Turned into a DatabaseError with SQLite's cannot-open code, so callers of open() need not
    // handle the folder error separately.
    throw DatabaseError(SQLITE_CANTOPEN,
                        QStringLiteral("cannot create the folder %1: %2")
                            .arg(error.path(),
                                 QString::fromLocal8Bit(std::strerror(error.code().value()))));
  }
}

} // namespace

AppDatabase::AppDatabase(std::unique_ptr<DatabasePool> pool, QString deviceID)
    : m_pool(std::move(pool)), m_deviceID(std::move(deviceID)) {}

// Defaulted here because unique_ptr needs the complete DatabasePool to delete it.
AppDatabase::~AppDatabase() = default;

std::shared_ptr<AppDatabase> AppDatabase::open(const QString& path, QString deviceID) {
  return open(path, std::move(deviceID), migrator());
}

std::shared_ptr<AppDatabase> AppDatabase::open(const QString& path, QString deviceID,
                                               const Migrator& migrator) {
  // SQLite creates a missing file but not its folder, so this comes first: "/a/b/c.sqlite" needs
  // "/a/b".
  createPrivateFolder(QFileInfo(path).absolutePath());
  auto pool = DatabasePool::openFile(path);
  pool->migrate(migrator);
  return std::shared_ptr<AppDatabase>(new AppDatabase(std::move(pool), std::move(deviceID)));
}

std::shared_ptr<AppDatabase> AppDatabase::inMemory(QString deviceID) {
  auto pool = DatabasePool::openMemory();
  pool->migrate(migrator());
  return std::shared_ptr<AppDatabase>(new AppDatabase(std::move(pool), std::move(deviceID)));
}

QString AppDatabase::defaultPath() {
  // Only builds the path; the folder is made when open() is called with it.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Colloquay/colloquay.sqlite");
}

void AppDatabase::runRead(const std::function<void(Transaction&)>& body) const {
  m_pool->read(body);
}

std::chrono::steady_clock::duration AppDatabase::longestWriterWait() const {
  return m_pool->longestWriterWait();
}

bool AppDatabase::isDamaged() const {
  return m_pool->isDamaged();
}

void AppDatabase::onDamage(std::function<void(const QString& message)> handler) const {
  m_pool->onDamage(std::move(handler));
}

void AppDatabase::waitForLogRoom() const {
  m_pool->waitForLogRoom();
}

void AppDatabase::runWrite(const std::function<void(Transaction&)>& body) const {
  m_pool->write(body);
}

// The sink is shared: a ChangeStream holds the same channel and ends it through cancel().
void AppDatabase::startObservation(std::shared_ptr<detail::ObservationSink> sink) const {
  m_pool->observe(std::move(sink));
}

} // namespace tov
