/*
 * Turns an exception from the store into Chinese words for the user. storeFailureText() rethrows
 * the pointer to learn its type: a DatabaseError goes to databaseText(), anything else to
 * failureText(). For the kinds a bad data folder can cause, folderRefusal() tries a real write
 * there, and folderText() words what it met in place of the store's own text.
 */
#include "TovEngine/StoreFailureText.h"

#include "TovCore/Support/Localized.h"
#include "TovEngine/Recording/FailureText.h"
#include "TovStore/Sql/DatabaseError.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace tov {

namespace {

// Why nothing can be written into `folder`, as an errno value; none when a page goes in.
std::optional<int> folderRefusal(const QString& folder) {
  // The process id in the name keeps two running processes from probing with the same file.
  const QByteArray probe =
      QFile::encodeName(QDir(folder).filePath(QStringLiteral(".write-check-%1").arg(::getpid())));
  const int descriptor = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0)
    return errno;
  // A page is written because creating an empty file can still succeed on a full disk.
  const QByteArray page(4096, '\0');
  std::optional<int> refusal;
  if (::write(descriptor, page.constData(), static_cast<size_t>(page.size())) != page.size())
    refusal = errno != 0 ? errno : ENOSPC;
  ::close(descriptor);
  ::unlink(probe.constData());
  return refusal;
}

// What the data folder's refusal says of it; none for a refusal it has no words for.
std::optional<QString> folderText(int refusal, const QString& folder) {
  switch (refusal) {
  case EROFS:
    return localized("数据文件夹 %@ 所在的磁盘是只读的", folder);
  case EACCES:
  case EPERM:
    return localized("没有写入数据文件夹 %@ 的权限", folder);
  case ENOSPC:
  case EDQUOT:
    return localized("数据文件夹 %@ 所在的磁盘已满", folder);
  default:
    return std::nullopt;
  }
}

QString databaseText(const DatabaseError& error, const QString& dataFolder) {
  // The store's words stand when the probe succeeds or meets an errno that folderText() has no
  // words for, such as ENOENT.
  const auto unlessTheFolder = [&](QString storeText) {
    if (const std::optional<int> refusal = folderRefusal(dataFolder))
      if (std::optional<QString> text = folderText(*refusal, dataFolder))
        return *std::move(text);
    return storeText;
  };
  switch (error.kind()) {
  case DatabaseError::Kind::busy:
    return localized("数据库正被另一个程序占用");
  case DatabaseError::Kind::damaged:
    return localized("数据库文件已损坏");
  case DatabaseError::Kind::readOnly:
    return unlessTheFolder(localized("数据库文件是只读的"));
  case DatabaseError::Kind::full:
    return unlessTheFolder(localized("数据文件夹 %@ 所在的磁盘已满", dataFolder));
  case DatabaseError::Kind::cannotOpen:
    return unlessTheFolder(localized("无法打开数据库文件"));
  case DatabaseError::Kind::ioError:
    return unlessTheFolder(localized("读写数据库文件时出错"));
  case DatabaseError::Kind::other:
    break;
  }
  return localized("数据库出错");
}

} // namespace

QString storeFailureText(const std::exception_ptr& error, const QString& dataFolder) {
  try {
    // The pointer must hold an exception; rethrow_exception() does not accept a null one.
    std::rethrow_exception(error);
  } catch (const DatabaseError& database) {
    return databaseText(database, dataFolder);
  } catch (...) {
    return failureText(error);
  }
}

} // namespace tov
