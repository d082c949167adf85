#include "ColloquayMac/Model/StartupCheck.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Support/AtomicFile.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Folders.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/SystemErrorText.h"
#include "TovStore/Database/StoreFile.h"
#include "TovStore/Records/RecordID.h"
#include "TovStore/Sql/DatabaseError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QScopeGuard>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <system_error>

namespace tov::StartupCheck {

namespace {

using Problem = StartupError::Problem;

// The private folder, in the data folder, where a store with a journal beside it is checked
// on a copy.
const QString scratchPrefix = QStringLiteral(".store-check-");

// What the system's refusal of a write says.
enum class Refusal { readOnly, noPermission, full, other };

Refusal refusalOf(int error) {
  switch (error) {
  case EROFS:
    return Refusal::readOnly;
  case EACCES:
  case EPERM:
    return Refusal::noPermission;
  case ENOSPC:
  case EDQUOT:
    return Refusal::full;
  default:
    return Refusal::other;
  }
}

QString systemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

StartupError unwritableFolder(const QString& folder, int error) {
  const auto explanation = [&]() -> QString {
    switch (refusalOf(error)) {
    case Refusal::readOnly:
      return localized("数据文件夹 %@ 所在的磁盘是只读的，Colloquay 无法在其中保存任何内容。", folder);
    case Refusal::noPermission:
      return localized("没有写入数据文件夹 %@ 的权限，Colloquay 无法在其中保存任何内容。", folder);
    case Refusal::full:
      return localized("数据文件夹 %@ 所在的磁盘已满，Colloquay 无法在其中保存任何内容。请先腾出一些空间。",
                       folder);
    case Refusal::other:
      return localized("Colloquay 无法在数据文件夹 %@ 中保存任何内容。", folder);
    }
    return {};
  };
  return StartupError(Problem::dataFolderUnwritable, explanation(), systemText(error));
}

StartupError folderNotMade(const QString& folder, int error) {
  const auto explanation = [&]() -> QString {
    switch (refusalOf(error)) {
    case Refusal::readOnly:
      return localized("无法创建数据文件夹 %@：它所在的磁盘是只读的。", folder);
    case Refusal::noPermission:
      return localized("无法创建数据文件夹 %@：没有在那里创建文件夹的权限。", folder);
    case Refusal::full:
      return localized("无法创建数据文件夹 %@：磁盘已满。", folder);
    case Refusal::other:
      return localized("无法创建数据文件夹 %@。", folder);
    }
    return {};
  };
  return StartupError(Problem::dataFolderNotMade, explanation(), systemText(error));
}

StartupError unwritableStore(const QString& storePath, Refusal refusal, const QString& detail) {
  if (refusal == Refusal::full)
    return StartupError(
        Problem::storeFull,
        localized("数据库文件 %@ 所在的磁盘已满，Colloquay 无法在其中保存任何内容。请先腾出一些空间。",
                  storePath),
        detail);
  return StartupError(Problem::storeReadOnly,
                      localized("数据库文件 %@ 是只读的，Colloquay 无法在其中保存任何内容。", storePath),
                      detail);
}

// How many meetings' folders the data folder holds.
qsizetype meetingFolderCount(const QString& dataFolder) {
  const QStringList folders = QDir(dataFolder + QStringLiteral("/meetings"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  return std::count_if(folders.begin(), folders.end(),
                       [](const QString& name) { return isRecordID(name); });
}

// `text` with each "%lld" filled by the next of `counts` (for a text that names a file too).
QString withCounts(QString text, std::initializer_list<long long> counts) {
  qsizetype from = 0;
  for (const long long count : counts) {
    const qsizetype at = text.indexOf(QLatin1StringView("%lld"), from);
    if (at < 0)
      break;
    const QString number = QString::number(count);
    text.replace(at, 4, number);
    from = at + number.size();
  }
  return text;
}

// What the file's length says of its damage; none when it shows none.
std::optional<QString> damageInLength(const StoreFile& file, const QString& storePath,
                                      const QString& dataFolder) {
  switch (file.length) {
  case StoreFile::Length::missing:
  case StoreFile::Length::whole:
    return std::nullopt;
  case StoreFile::Length::notAStore:
    // Without a log SQLite says so in its words; with one it would read the header there.
    if (file.logBytes > 0)
      return localized("文件的开头不是数据库文件的文件头。");
    return std::nullopt;
  case StoreFile::Length::empty:
    // Opening an empty file drops what lies beside it as left over.
    if (file.logBytes > 0)
      return withCounts(localized("文件是空的（0 字节），而它旁边的日志文件 %@ 长 %lld 字节。",
                                  storePath + QStringLiteral("-wal")),
                        {file.logBytes});
    if (file.journalBytes > 0)
      return withCounts(localized("文件是空的（0 字节），而它旁边的日志文件 %@ 长 %lld 字节。",
                                  storePath + QStringLiteral("-journal")),
                        {file.journalBytes});
    // A new store starts empty; one with meetings beside it lost them.
    if (const qsizetype meetings = meetingFolderCount(dataFolder); meetings > 0)
      return localized("文件是空的（0 字节），而数据文件夹中还有 %lld 场会议的文件夹。", meetings);
    return std::nullopt;
  case StoreFile::Length::endsInsidePage:
    return localized("文件在第 %lld 页中途结束：它长 %lld 字节，每页 %lld 字节。",
                     file.bytes / file.pageSize + 1, file.bytes, file.pageSize);
  case StoreFile::Length::fewerPagesThanCounted:
    if (file.countedByLog)
      return localized("日志记录了 %lld 页，文件只有 %lld 页，其余的页日志中也没有。",
                       file.countedPages, file.bytes / file.pageSize);
    return localized("文件头记录了 %lld 页，文件只有 %lld 页。", file.headerPages,
                     file.bytes / file.pageSize);
  }
  return std::nullopt;
}

// What the log's frames say of its damage: SQLite drops, without a word, every commit from
// the first frame that does not read back on.
std::optional<QString> damageInLog(const StoreFile& file, const QString& storePath) {
  const QString log = storePath + QStringLiteral("-wal");
  switch (file.log) {
  case StoreFile::Log::none:
  case StoreFile::Log::whole:
    return std::nullopt;
  case StoreFile::Log::headerDamaged:
    return localized("日志文件 %@ 的文件头已损坏，其中的提交都读不出来。", log);
  case StoreFile::Log::endsInsideFrame:
    return withCounts(localized("日志文件 %@ 在第 %lld 帧中途结束：它长 %lld 字节，每帧 %lld 字节。", log),
                      {file.badFrame, file.logBytes, file.logPageSize + 24});
  case StoreFile::Log::frameDamaged:
    return withCounts(
        localized("日志文件 %@ 的第 %lld 帧（共 %lld 帧）与它的校验和不符，从它起的提交读不出来。", log),
        {file.badFrame, file.logFrames});
  }
  return std::nullopt;
}

// What the file and its log show, then what SQLite finds reading them; none when neither
// finds anything. `file` is the store at `path` inspected; the texts name `storePath`.
std::optional<QString> damageFound(const StoreFile& file, const QString& path,
                                   const QString& storePath, const QString& dataFolder) {
  QStringList found;
  if (std::optional<QString> length = damageInLength(file, storePath, dataFolder))
    found << *length;
  if (std::optional<QString> log = damageInLog(file, storePath))
    found << *log;
  if (!found.isEmpty())
    return found.join(u'\n');
  if (file.length == StoreFile::Length::empty)
    return std::nullopt;
  return StoreFile::contentDamage(path);
}

// The same, for a store with a rollback journal beside it: SQLite rolls the journal back
// into the file before it reads, so it is judged on a copy of both (and the log) made in a
// private folder of the data folder, rolled back there.
std::optional<QString> damageBehindJournal(const QString& storePath, const QString& dataFolder) {
  // The copy that failed is gone before the folder is asked for room.
  const auto noCopy = [&](const QString& reason) {
    if (std::optional<StartupError> folder = writeProblem(dataFolder))
      return *std::move(folder);
    return StartupError(Problem::storeUnusable, localized("无法打开数据库文件 %@。", storePath), reason);
  };
  QByteArray scratchName = QFile::encodeName(dataFolder + u'/' + scratchPrefix + QStringLiteral("XXXXXX"));
  if (::mkdtemp(scratchName.data()) == nullptr)
    throw noCopy(systemErrorText(errno));
  const QString scratch = QFile::decodeName(scratchName);
  const auto removeScratch = qScopeGuard([&] { QDir(scratch).removeRecursively(); });
  const QString copy = scratch + u'/' + QFileInfo(storePath).fileName();
  for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")}) {
    if (!QFileInfo::exists(storePath + suffix))
      continue;
    try {
      copyFileAtomically(storePath + suffix, copy + suffix);
    } catch (const std::system_error& error) {
      QDir(scratch).removeRecursively();
      throw noCopy(systemErrorText(error.code().value()));
    }
  }
  try {
    StoreFile::rollBackJournal(copy);
  } catch (const DatabaseError& error) {
    if (error.kind() != DatabaseError::Kind::damaged)
      throw;
    return error.description();
  }
  const StoreFile rolledBack = StoreFile::inspect(copy);
  // The rollback leaves the file as long as the write found it, which its restored header
  // counts; a journal whose own header is damaged sets any length (or restores nothing).
  if (rolledBack.length == StoreFile::Length::whole && rolledBack.headerPages > 0 &&
      rolledBack.bytes / rolledBack.pageSize != rolledBack.headerPages)
    return withCounts(localized("日志文件 %@ 回滚后，文件有 %lld 页，而文件头记录了 %lld 页。",
                                storePath + QStringLiteral("-journal")),
                      {rolledBack.bytes / rolledBack.pageSize, rolledBack.headerPages});
  return damageFound(rolledBack, copy, storePath, dataFolder);
}

// Copies `from` to `to` unless a copy of the same length is there already; the reason, in
// words for the user, when it cannot.
std::optional<QString> copyOnce(const QString& from, const QString& to) {
  if (QFileInfo(to).size() == QFileInfo(from).size() && QFileInfo::exists(to))
    return std::nullopt;
  try {
    copyFileAtomically(from, to);
  } catch (const std::system_error& error) {
    return systemErrorText(error.code().value());
  }
  return std::nullopt;
}

// Why what stands at `storePath` can be no store's file (a folder, a device, a file the
// user may not read); none when it can, or nothing is there.
std::optional<QString> notAStoreFile(const QString& storePath) {
  const QFileInfo info(storePath);
  if (!info.exists() && !info.isSymLink())
    return std::nullopt;
  if (info.isDir())
    return localized("那里是一个文件夹，不是文件");
  if (!info.exists())
    return localized("那里是一个指向不存在位置的链接");
  if (!info.isFile())
    return localized("那里不是一个普通文件");
  if (!info.isReadable())
    return localized("没有读取它的权限");
  return std::nullopt;
}

} // namespace

QString dataFolder() {
  if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME") && qEnvironmentVariableIsEmpty("HOME"))
    return {};
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("Colloquay"));
}

void makeDataFolder(const QString& folder) {
  if (folder.isEmpty())
    throw StartupError(Problem::noDataHome,
                       localized("没有可以存放数据的文件夹：环境变量 HOME 和 XDG_DATA_HOME 都没有设置。"));
  try {
    // The folders above are the user's; only the data folder is kept private.
    makeFolders(QFileInfo(folder).absolutePath(), FolderAccess::umasked);
    makeFolders(folder, FolderAccess::user);
  } catch (const FolderCreationError& error) {
    throw folderNotMade(folder, error.code().value());
  }
  if (!QFileInfo(folder).isDir())
    throw folderNotMade(folder, ENOTDIR);
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void removeStaleChecks(const QString& dataFolder) {
  const QFileInfoList found =
      QDir(dataFolder).entryInfoList({scratchPrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& folder : found)
    QDir(folder.filePath()).removeRecursively();
}

std::optional<StartupError> writeProblem(const QString& folder) {
  const QByteArray probe =
      QFile::encodeName(QDir(folder).filePath(QStringLiteral(".write-check-%1").arg(::getpid())));
  const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return unwritableFolder(folder, errno);
  // A page, as the smallest write of the store: a disk with no room left for it is full.
  const QByteArray page(4096, '\0');
  int error = 0;
  if (::write(fd, page.constData(), static_cast<size_t>(page.size())) != page.size())
    error = errno != 0 ? errno : ENOSPC;
  ::close(fd);
  ::unlink(probe.constData());
  if (error != 0)
    return unwritableFolder(folder, error);
  return std::nullopt;
}

StartupError lockProblem(const QString& folder, const QString& lockFile) {
  if (std::optional<StartupError> problem = writeProblem(folder))
    return *std::move(problem);
  // Something else stands there (a folder, say), or it cannot be written for its own reasons.
  return StartupError(Problem::dataFolderUnwritable,
                      localized("Colloquay 无法在数据文件夹 %@ 中创建文件 %@。", folder,
                                QFileInfo(lockFile).fileName()));
}

StartupError damagedStore(const QString& storePath, const QString& dataFolder,
                          const QString& finding, DamagedPart part) {
  qCWarning(modelLog) << "the store" << storePath << "is damaged:" << finding;
  // Named by when the file last changed: the same damaged file is copied once, however
  // often the start meets it.
  const QString copies = dataFolder + QStringLiteral("/damaged");
  const QString copy =
      copies + QStringLiteral("/colloquay-%1.sqlite")
                   .arg(QFileInfo(storePath).lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  std::optional<QString> failure;
  try {
    makeFolders(copies, FolderAccess::user);
    failure = copyOnce(storePath, copy);
    // Commits not yet copied back into the file are in its log, and what a write cut short
    // changed in its journal.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-journal")}) {
      if (!failure && QFileInfo(storePath + suffix).size() > 0)
        failure = copyOnce(storePath + suffix, copy + suffix);
    }
  } catch (const FolderCreationError& error) {
    failure = systemErrorText(error.code().value());
  }
  if (failure) {
    qCWarning(modelLog) << "no copy of the damaged store:" << *failure;
    return StartupError(Problem::storeDamaged,
                        localized("数据库文件 %@ 已损坏。\nColloquay 不会再向它写入任何内容，文件保持原样。\n"
                                  "未能在 %@ 中为它另存副本：%@。",
                                  storePath, copies, *failure),
                        finding);
  }
  QString explanation = localized("数据库文件 %@ 已损坏。\nColloquay 不会再向它写入任何内容，文件保持原样。\n"
                                  "它的副本保存在 %@。",
                                  storePath, copy);
  if (part == DamagedPart::log)
    explanation += u'\n' + localized("读不完整的日志文件保存在它旁边：%@。", copy + QStringLiteral("-wal"));
  return StartupError(Problem::storeDamaged, explanation, finding);
}

void checkStore(const QString& storePath, const QString& dataFolder) {
  const StoreFile file = StoreFile::inspect(storePath);
  if (file.length == StoreFile::Length::missing)
    return;
  if (::access(QFile::encodeName(storePath).constData(), W_OK) != 0) {
    const int error = errno;
    // A folder nothing can be written into holds files nothing can be written into.
    if (std::optional<StartupError> folder = writeProblem(dataFolder))
      throw *std::move(folder);
    throw unwritableStore(storePath, refusalOf(error), systemText(error));
  }
  // Nothing opens it for writing until it is found sound: opening would copy its log back
  // into it, roll back its journal, or drop a log that does not read back.
  try {
    const std::optional<QString> damage =
        file.journalBytes > 0 && file.length != StoreFile::Length::empty
            ? damageBehindJournal(storePath, dataFolder)
            : damageFound(file, storePath, storePath, dataFolder);
    if (damage) {
      const bool logDamaged = file.log != StoreFile::Log::none && file.log != StoreFile::Log::whole;
      throw damagedStore(storePath, dataFolder, *damage,
                         logDamaged ? DamagedPart::log : DamagedPart::store);
    }
    StoreFile::tryLocks(storePath);
  } catch (const DatabaseError& error) {
    throw explain(error, storePath, dataFolder);
  }
}

StartupError explain(const std::exception& error, const QString& storePath,
                     const QString& dataFolder) {
  if (const auto* startup = dynamic_cast<const StartupError*>(&error))
    return *startup;
  const auto* store = dynamic_cast<const DatabaseError*>(&error);
  if (!store)
    return StartupError(Problem::other, localized("启动时出错。"), describeError(error));
  const QString detail = store->description();
  // Something stands where the store's file goes that no database can be: said as such,
  // whatever SQLite made of it.
  if (const std::optional<QString> reason = notAStoreFile(storePath))
    return StartupError(Problem::storeUnusable,
                        localized("无法打开数据库文件 %@：%@。请把它移走或改名，然后重新打开 Colloquay。",
                                  storePath, *reason),
                        detail);
  // The folder may be what refuses the store its files (its log, its lock).
  const auto unlessTheFolder = [&](StartupError storeError) {
    return writeProblem(dataFolder).value_or(std::move(storeError));
  };
  const auto cannotOpen = [&] {
    if (dynamic_cast<const MigrationError*>(store))
      return StartupError(Problem::storeNotMigrated,
                          localized("无法把数据库文件 %@ 更新为这个版本的 Colloquay 所用的结构。", storePath),
                          detail);
    return StartupError(Problem::storeUnusable, localized("无法打开数据库文件 %@。", storePath), detail);
  };
  switch (store->kind()) {
  case DatabaseError::Kind::busy:
    return StartupError(Problem::storeInUse,
                        localized("另一个程序正在使用数据库文件 %@。请关闭那个程序，然后点“重试”。", storePath),
                        detail);
  case DatabaseError::Kind::damaged:
    return damagedStore(storePath, dataFolder, detail);
  case DatabaseError::Kind::readOnly:
    return unlessTheFolder(unwritableStore(storePath, Refusal::readOnly, detail));
  case DatabaseError::Kind::full:
    return unlessTheFolder(unwritableStore(storePath, Refusal::full, detail));
  case DatabaseError::Kind::ioError:
    return unlessTheFolder(
        StartupError(Problem::storeUnusable, localized("读写数据库文件 %@ 时出错。", storePath), detail));
  case DatabaseError::Kind::cannotOpen:
    return unlessTheFolder(cannotOpen());
  case DatabaseError::Kind::other:
    break;
  }
  return cannotOpen();
}

} // namespace tov::StartupCheck
