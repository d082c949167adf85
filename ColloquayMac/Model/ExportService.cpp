#include "ColloquayMac/Model/ExportService.h"

#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Model/ExportManifest.h"
#include "ColloquayMac/Model/ExportSourceLoader.h"
#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/AtomicFile.h"
#include "TovCore/Support/DiagnosticError.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/AudioExporter.h"
#include "TovExport/ExportNaming.h"
#include "TovExport/ExportPlanner.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Values/MeetingAudio.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tov {
namespace {

// The first non-empty component of a planned path.
QString projectFolder(const QString& path) {
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    return part;
  return {};
}

// How paths are compared where letter case must not matter.
QString foldedPath(const QString& path) {
  return path.normalized(QString::NormalizationForm_C).toLower();
}

bool isInside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

std::filesystem::path fileSystemPath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

[[noreturn]] void throwFileError(int code, const QString& path) {
  throw std::system_error(code != 0 ? code : EIO, std::generic_category(), path.toStdString());
}

bool isSymbolicLink(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool isRegularFile(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// Replaces the file at `path` with `bytes`, never through a symbolic link. Throws
// std::system_error with the errno of the failing step.
void writeAtomically(const QString& path, const QByteArray& bytes) {
  if (isSymbolicLink(path))
    throwFileError(ELOOP, path);
  writeFileAtomically(path, bytes);
}

// Makes the folder of `target` when the folders on the way resolve inside `realRoot` (the
// export folder with links resolved) and `target` is no link. False when they would lead
// out of it; nothing is created then. Throws std::system_error when a folder cannot be made.
bool prepareParent(const QString& realRoot, const QString& target) {
  const QString parent = QFileInfo(target).path();
  QString existing = parent;
  while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).path())
    existing = QFileInfo(existing).path();
  if (!isInside(QFileInfo(existing).canonicalFilePath(), realRoot))
    return false;
  std::error_code error;
  std::filesystem::create_directories(fileSystemPath(parent), error);
  if (error)
    throw std::system_error(error, parent.toStdString());
  return isInside(QFileInfo(parent).canonicalFilePath(), realRoot) && !isSymbolicLink(target);
}

// The digests a manifest recorded, by path whichever key they were under, and by the path's
// folded form (the first entry of each), so that every planned file is a look-up and not a
// walk of the manifest.
class RecordedDigests {
public:
  RecordedDigests() = default;
  explicit RecordedDigests(const ExportManifest& manifest) {
    for (const ExportManifest::Entry& entry : manifest.files) {
      m_exact.insert(entry.path, entry.sha256);
      const QString folded = foldedPath(entry.path);
      if (!m_folded.contains(folded))
        m_folded.insert(folded, entry.sha256);
    }
  }

  // The digest recorded for `path`; one recorded under the path in another letter case when
  // no entry has it exactly (the file system may not tell the two apart).
  [[nodiscard]] std::optional<QString> of(const QString& path) const {
    if (const auto exact = m_exact.constFind(path); exact != m_exact.constEnd())
      return *exact;
    if (const auto folded = m_folded.constFind(foldedPath(path)); folded != m_folded.constEnd())
      return *folded;
    return std::nullopt;
  }

private:
  QHash<QString, QString> m_exact;
  QHash<QString, QString> m_folded;
};

bool isSameFile(const QString& a, const QString& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

QString manifestPath(const QString& rootPath, const QString& folder) {
  return rootPath + QLatin1Char('/') + folder + QLatin1Char('/') + ExportManifest::fileName();
}

} // namespace

ExportService::ExportService(std::shared_ptr<AppDatabase> database,
                             std::optional<QString> audioRoot)
    : m_database(std::move(database)), m_audioRoot(std::move(audioRoot)) {}

QList<ExportFile> ExportService::planRequests(const QList<ExportRequest>& requests) const {
  const ExportSourceLoader loader(m_database);
  QList<ExportBundle> bundles;
  for (const ExportRequest& request : requests)
    bundles.append(loader.load(request));
  const QTimeZone zone = QTimeZone::systemTimeZone();

  // Folder names are handed out over every project in the store's stable order, not just
  // the ones of this run, so that a project keeps its folder whether it is exported alone
  // or beside a namesake, and a project named by two requests keeps one folder. One removed
  // since its request was loaded goes last.
  QStringList ids;
  QStringList names;
  for (const ProjectRecord& project : m_database->fetchProjects()) {
    ids.append(project.id);
    names.append(project.name);
  }
  for (qsizetype i = 0; i < requests.size(); ++i) {
    if (!ids.contains(requests[i].projectID)) {
      ids.append(requests[i].projectID);
      names.append(bundles[i].projectName);
    }
  }
  const QStringList folders = ExportNaming::assignFolderNames(names);

  QList<ExportFile> files;
  for (qsizetype i = 0; i < requests.size(); ++i) {
    const QString& folder = folders[ids.indexOf(requests[i].projectID)];
    files.append(ExportPlanner::files(ExportPlanner::makeContext(bundles[i], zone, folder)));
  }
  return files;
}

QCoro::Task<ExportOutcome> ExportService::exportTask(QList<ExportRequest> requests,
                                                     QString folder,
                                                     QSettings* defaults) const {
  const ExportService service = *this;
  // Named, then moved: g++ 12 destroys a lambda passed as a temporary to a coroutine twice.
  auto plan = [service, requests] { return service.planRequests(requests); };
  const QList<ExportFile> files = co_await onWorkerThread(std::move(plan));

  std::optional<ExportFailure> defaultFailure;
  if (defaults != nullptr) {
    try {
      saveDefaultExportFolder(*defaults, folder);
    } catch (const std::exception& error) {
      defaultFailure = ExportFailure{localized("默认导出文件夹"),
                                     localized("保存失败：") + failureReason(error)};
    }
  }

  auto write = [service, files, folder] {
    ExportOutcome written = exportFiles(files, folder);
    if (QFileInfo(folder).isDir()) {
      for (const ExportFile& file : files) {
        if (file.audioMeetingID)
          service.copyAudio(file, *file.audioMeetingID, folder, written);
      }
    }
    return written;
  };
  ExportOutcome outcome = co_await onWorkerThread(std::move(write));
  if (defaultFailure)
    outcome.failures.append(*defaultFailure);
  co_return outcome;
}

ExportOutcome ExportService::exportFiles(const QList<ExportFile>& files, const QString& root) {
  ExportOutcome outcome;
  outcome.rootPath = root;
  if (!QFileInfo(root).isDir()) {
    for (const ExportFile& file : files)
      outcome.failures.append({file.path, localized("文件夹不存在")});
    return outcome;
  }
  const QString rootPath = absoluteCleanPath(root);
  const QString rootPrefix = rootPath + QLatin1Char('/');
  const QString realRoot = QFileInfo(rootPath).canonicalFilePath();

  QHash<QString, ExportManifest> oldManifests;
  QHash<QString, RecordedDigests> recordedDigests;
  for (const ExportFile& file : files) {
    if (file.key.isEmpty())
      continue;
    const QString folder = projectFolder(file.path);
    if (!oldManifests.contains(folder)) {
      const auto manifest =
          oldManifests.insert(folder, ExportManifest::read(manifestPath(rootPath, folder)));
      recordedDigests.insert(folder, RecordedDigests(*manifest));
    }
  }

  QHash<QString, QString> hashes;
  for (const ExportFile& file : files) {
    if (file.audioMeetingID)
      continue;
    const QString target = QDir::cleanPath(rootPrefix + file.path);
    try {
      if (!target.startsWith(rootPrefix) || !prepareParent(realRoot, target)) {
        outcome.failures.append({file.path, localized("路径无效")});
        continue;
      }
      const QByteArray bytes = file.content.toUtf8();
      const QString hash = sha256Hex(bytes);
      // A file the user changed where an earlier export put it, for this item or for one
      // whose name this item now takes, is overwritten, as planned, but named in the outcome.
      const std::optional<QString> recorded =
          recordedDigests.value(projectFolder(file.path)).of(file.path);
      if (recorded && isRegularFile(target)) {
        QFile existing(target);
        if (existing.open(QIODevice::ReadOnly) && sha256Hex(existing.readAll()) != *recorded)
          outcome.overwrittenModified.append(file.path);
      }
      writeAtomically(target, bytes);
      outcome.written.append(file.path);
      if (!file.key.isEmpty())
        hashes.insert(file.path, hash);
    } catch (const std::exception& error) {
      outcome.failures.append({file.path, failureReason(error)});
    }
  }

  sweepStaleFiles(hashes, oldManifests, files, root, rootPrefix, outcome);

  for (auto it = oldManifests.constBegin(); it != oldManifests.constEnd(); ++it) {
    const QString& folder = it.key();
    ExportManifest updated = it.value();
    updated.version = 1;
    bool recorded = false;
    for (const ExportFile& file : files) {
      if (file.key.isEmpty() || !hashes.contains(file.path) || projectFolder(file.path) != folder)
        continue;
      const QString folded = foldedPath(file.path);
      for (auto entry = updated.files.begin(); entry != updated.files.end();) {
        if (entry.key() != file.key && foldedPath(entry->path) == folded)
          entry = updated.files.erase(entry);
        else
          ++entry;
      }
      updated.files.insert(file.key, {file.path, hashes.value(file.path)});
      recorded = true;
    }
    if (!recorded)
      continue;
    const QString failurePath = folder + QLatin1Char('/') + ExportManifest::fileName();
    const QString target = QDir::cleanPath(manifestPath(rootPath, folder));
    try {
      if (!target.startsWith(rootPrefix) || !prepareParent(realRoot, target)) {
        outcome.failures.append({failurePath, localized("路径无效")});
        continue;
      }
      writeManifest(target, updated);
    } catch (const std::exception& error) {
      outcome.failures.append({failurePath, failureReason(error)});
    }
  }
  return outcome;
}

void ExportService::writeManifest(const QString& path, const ExportManifest& manifest) {
  writeAtomically(path, manifest.encoded());
}

void ExportService::sweepStaleFiles(const QHash<QString, QString>& hashes,
                                    const QHash<QString, ExportManifest>& oldManifests,
                                    const QList<ExportFile>& files, const QString& root,
                                    const QString& rootPrefix, ExportOutcome& outcome) {
  const QString rootPath = absoluteCleanPath(root);
  // By folded path: a name that differs from a planned one only in letter case is another
  // file on this file system unless it resolves to the same one.
  QHash<QString, QStringList> planned;
  for (const ExportFile& file : files) {
    const QString path = QDir::cleanPath(rootPath + QLatin1Char('/') + file.path);
    planned[foldedPath(path)].append(path);
  }
  const auto isPlanned = [&planned](const QString& path) {
    const QStringList namesakes = planned.value(foldedPath(path));
    return std::any_of(namesakes.begin(), namesakes.end(), [&path](const QString& namesake) {
      return namesake == path || isSameFile(namesake, path);
    });
  };

  QList<const ExportFile*> written;
  for (const ExportFile& file : files) {
    if (!file.key.isEmpty() && hashes.contains(file.path))
      written.append(&file);
  }
  std::sort(written.begin(), written.end(), [](const ExportFile* a, const ExportFile* b) {
    return a->path.normalized(QString::NormalizationForm_C).toUcs4() <
           b->path.normalized(QString::NormalizationForm_C).toUcs4();
  });

  for (const ExportFile* file : written) {
    const QString folder = projectFolder(file->path);
    const auto manifest = oldManifests.constFind(folder);
    if (manifest == oldManifests.constEnd())
      continue;
    const auto old = manifest->files.constFind(file->key);
    if (old == manifest->files.constEnd() || old->path == file->path)
      continue;
    const QString oldPath = QDir::cleanPath(rootPath + QLatin1Char('/') + old->path);
    const QString folderReal =
        QFileInfo(rootPath + QLatin1Char('/') + folder).canonicalFilePath();
    if (!oldPath.startsWith(rootPrefix) || isPlanned(oldPath) ||
        QFileInfo(oldPath).fileName() == ExportManifest::fileName() || !isRegularFile(oldPath) ||
        folderReal.isEmpty() ||
        !QFileInfo(oldPath).canonicalFilePath().startsWith(folderReal + QLatin1Char('/')))
      continue;
    QFile oldFile(oldPath);
    if (!oldFile.open(QIODevice::ReadOnly))
      continue;
    const QString digest = sha256Hex(oldFile.readAll());
    oldFile.close();
    if (digest == old->sha256) {
      if (QFile::remove(oldPath))
        outcome.removed.append(old->path);
      else
        qCInfo(modelLog) << "could not delete the old export file" << oldPath;
    } else {
      outcome.keptModified.append(old->path);
    }
  }
}

void ExportService::copyAudio(const ExportFile& file, const QString& meetingID,
                              const QString& root, ExportOutcome& outcome) const {
  const QString rootPrefix = absoluteCleanPath(root) + QLatin1Char('/');
  if (!QDir::cleanPath(rootPrefix + file.path).startsWith(rootPrefix)) {
    outcome.failures.append({file.path, localized("路径无效")});
    return;
  }
  if (!m_audioRoot) {
    outcome.failures.append({file.path, localized("录音已被清理")});
    return;
  }
  std::optional<MeetingAudio> audio;
  try {
    audio = m_database->fetchMeetingAudio(meetingID);
  } catch (const std::exception& error) {
    outcome.failures.append({file.path, failureReason(error)});
    return;
  }
  if (!audio || audio->liveRecordings.isEmpty()) {
    outcome.failures.append({file.path, localized("录音已被清理")});
    return;
  }
  const QString target = QDir::cleanPath(rootPrefix + file.path);
  QStringList recordings;
  for (const RecordingRecord& recording : audio->liveRecordings)
    recordings.append(*m_audioRoot + QLatin1Char('/') + recording.relativePath);
  try {
    // The same guard as the text files: no folder on the way may lead out of the export
    // folder, and the copy is never written through a link.
    if (!prepareParent(QFileInfo(absoluteCleanPath(root)).canonicalFilePath(), target)) {
      outcome.failures.append({file.path, localized("路径无效")});
      return;
    }
    AudioExporter::exportM4A(recordings, {.path = target, .rootDirectory = *m_audioRoot});
    outcome.written.append(file.path);
  } catch (const std::exception& error) {
    outcome.failures.append({file.path, failureReason(error)});
  }
}

QString ExportService::sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString ExportService::failureReason(const std::exception& error) {
  const DiagnosticError diagnostic = DiagnosticError::from(error);
  if (diagnostic.domain == DiagnosticError::Domain::posix) {
    switch (diagnostic.code) {
    case EROFS:
    case EACCES:
    case EPERM:
      return localized("没有写入权限");
    case ENOENT:
    case ENOTDIR:
      return localized("文件夹不存在");
    case ENOSPC:
    case EDQUOT:
      return localized("磁盘空间不足");
    default:
      return QString::fromLocal8Bit(std::strerror(static_cast<int>(diagnostic.code)));
    }
  }
  if (const auto* own = dynamic_cast<const Error*>(&error))
    return own->description();
  return QString::fromLocal8Bit(error.what());
}

} // namespace tov
