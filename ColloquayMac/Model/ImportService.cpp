/*
 * Carries files from a list of URLs to stored meetings in two passes: probing fills the
 * candidates, then each one without a problem is staged, decoded into chunks, renamed into place
 * and stored. The failure of one file travels as a private exception type up to the run's loop,
 * which records it and goes on with the next file. Until the database write has succeeded, a guard
 * object removes the file's folders on exit. A marker file covers a process that ends before that
 * write; the sweep at start looks for it and must run before the first import.
 */
#include "ColloquayMac/Model/ImportService.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovAudio/AudioExtraction.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioFileImporter.h"
#include "TovAudio/TrackRecorder.h"
#include "TovAudio/TrackRecorderError.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Meeting/ChunkPlanner.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/ImportedMeetingDraft.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

namespace tov {

namespace {

// The failure of one file's import.
struct ImportFailed {
  // The struct has no std::exception base, so handlers for that type let it pass;
  // importCandidates() catches it by its own type and turns this value into an ImportFailure.
  ImportProblem problem;
};

// Left in a staging folder until its meeting is stored, so that a folder moved into
// "meetings" by a run that ended before the database write can be told apart at start.
const char* const unstoredMarker = ".colloquay-import-unstored";

// Gives a 36-character upper-case UUID with hyphens. A meeting's id is also the name of its
// folder, and the sweep looks meetings up by folder name, so both must keep the same spelling.
QString newIdentifier() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

ImportProblem problemFor(AudioFileImportFailure failure) {
  switch (failure) {
  case AudioFileImportFailure::unreadable:
    return ImportProblem::unreadable;
  case AudioFileImportFailure::noReadPermission:
    return ImportProblem::noReadPermission;
  case AudioFileImportFailure::notAFile:
    return ImportProblem::notAFile;
  case AudioFileImportFailure::noAudioTrack:
    return ImportProblem::noAudio;
  case AudioFileImportFailure::tooShort:
    return ImportProblem::tooShort;
  case AudioFileImportFailure::decodeFailed:
    return ImportProblem::failed;
  }
  return ImportProblem::failed;
}

// When the file came to be: its birth time where the file system keeps one, else its last
// modification; none when neither can be read.
std::optional<QDateTime> fileDate(const QString& path) {
  struct statx status {};
  // The mask passed in is only a request: statx can succeed without a birth time. Which fields
  // were really filled is told by stx_mask, hence the tests below before either stamp is used.
  if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME | STATX_MTIME,
              &status) != 0)
    return std::nullopt;
  const statx_timestamp* stamp = nullptr;
  if (status.stx_mask & STATX_BTIME)
    stamp = &status.stx_btime;
  else if (status.stx_mask & STATX_MTIME)
    stamp = &status.stx_mtime;
  if (!stamp)
    return std::nullopt;
  // Seconds and nanoseconds are joined into milliseconds: 12 s and 345,678,901 ns give 12,000 +
  // 345 = 12,345 ms, the rest being cut off.
  return QDateTime::fromMSecsSinceEpoch(stamp->tv_sec * 1000 + stamp->tv_nsec / 1'000'000,
                                        Qt::UTC);
}

// Creates `path` and its missing parents, each made here with mode 0700.
void makePrivateFolder(const QString& path) {
  if (!QDir().mkpath(path))
    throw ImportFailed{ImportProblem::writeFailed};
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The marker stays empty, since the sweep only asks whether it exists. It is written before any
// audio work, so the later rename carries it along into the meeting folder.
void writeMarker(const QString& folder) {
  QFile marker(QDir(folder).filePath(QString::fromLatin1(unstoredMarker)));
  if (!marker.open(QIODevice::WriteOnly))
    throw ImportFailed{ImportProblem::writeFailed};
}

} // namespace

struct ImportService::Decoded {
  // Their relative paths still start with the staging folder; importCandidate() rewrites them
  // after the rename.
  QList<ChunkFile> chunks;
  std::int64_t durationMs = 0;
};

// Removes a file's staging folder, and its meeting folder once it was moved there, unless
// the import got to its end. Errors of the removal are ignored.
class ImportService::Discard {
public:
  explicit Discard(QString stagingFolder) : m_stagingFolder(std::move(stagingFolder)) {}
  // Runs on a normal return, on an exception and when the coroutine's frame is destroyed while
  // suspended. After the rename the staging path no longer exists, so the first removal finds
  // nothing and the second one takes the folder at its new place.
  ~Discard() {
    if (m_kept)
      return;
    QDir(m_stagingFolder).removeRecursively();
    if (!m_meetingFolder.isEmpty())
      QDir(m_meetingFolder).removeRecursively();
  }
  // A copy would remove the same folders when it went out of scope, while the import was still
  // using them.
  Discard(const Discard&) = delete;
  Discard& operator=(const Discard&) = delete;

  void moved(const QString& meetingFolder) { m_meetingFolder = meetingFolder; }
  void keep() { m_kept = true; }

private:
  QString m_stagingFolder;
  QString m_meetingFolder;
  bool m_kept = false;
};

ImportService::ImportService(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

// ---- Candidates ----

QCoro::Task<QList<ImportCandidate>> ImportService::makeCandidates(const QList<QUrl>& urls) {
  return call([this, urls]() -> QCoro::Task<QList<ImportCandidate>> {
    QSet<QString> seen;
    QList<ImportCandidate> candidates;
    for (const QUrl& url : urls) {
      // Only the comparison uses the cleaned path; the candidate keeps the URL as given.
      // "/a/b/../x.m4a" and "/a/x.m4a" both clean to "/a/x.m4a", so the second is dropped.
      // Symbolic links are not resolved, so a link and its target count as two files.
      const QString path = QDir::cleanPath(url.adjusted(QUrl::NormalizePathSegments).toLocalFile());
      if (seen.contains(path))
        continue;
      seen.insert(path);
      candidates << co_await makeCandidate(url);
    }
    co_return candidates;
  });
}

// The URL is taken by value so that the coroutine's frame owns it across the wait for the probe.
QCoro::Task<ImportCandidate> ImportService::makeCandidate(QUrl url) {
  const QString path = url.toLocalFile();
  ImportCandidate candidate;
  candidate.id = url;
  candidate.fileName = url.fileName();
  candidate.kind = ImportNaming::kind(QFileInfo(candidate.fileName).suffix());
  candidate.title = ImportNaming::title(candidate.fileName);
  // A fallback for now: a date found by the probe replaces it below. An unsupported file or a
  // failed probe keeps this one, so the field is set in either case.
  candidate.recordedAt = fileDate(path).value_or(m_dependencies.now());
  if (!candidate.kind) {
    candidate.problem = ImportProblem::unsupported;
    co_return candidate;
  }
  try {
    AudioFileProbe probe = co_await AudioFileImporter::probe(path, cancelToken());
    if (probe.recordedAt)
      candidate.recordedAt = *probe.recordedAt;
    candidate.probe = std::move(probe);
  } catch (const AudioFileImportError& error) {
    candidate.problem = problemFor(error.errorCase());
  }
  co_return candidate;
}

// ---- Import run ----

QCoro::Task<ImportService::Outcome> ImportService::importCandidates(
    const QList<ImportCandidate>& candidates, const ImportSettings& settings, Progress progress) {
  return call([this, candidates, settings, progress]() -> QCoro::Task<Outcome> {
    Outcome outcome;
    QList<ImportCandidate> importable;
    // Known problems are reported first, without touching the files. ImportSheetState::finish()
    // relies on this order, as it drops the failures already shown from the front of the list.
    for (const ImportCandidate& candidate : candidates) {
      if (candidate.problem)
        outcome.failures << ImportFailure{candidate.fileName, *candidate.problem};
      else
        importable << candidate;
    }
    const auto total = static_cast<int>(importable.size());
    for (int i = 0; i < total; ++i) {
      if (progress)
        progress(i + 1, total);
      const ImportCandidate& candidate = importable[i];
      try {
        outcome.meetingIDs << co_await importCandidate(candidate, settings);
        if (m_dependencies.onImported)
          m_dependencies.onImported();
      } catch (const ImportFailed& failure) {
        qCWarning(modelLog) << "import of" << candidate.fileName << "failed:"
                            << static_cast<int>(failure.problem);
        outcome.failures << ImportFailure{candidate.fileName, failure.problem};
      }
    }
    co_return outcome;
  });
}

QCoro::Task<QString> ImportService::importCandidate(ImportCandidate candidate,
                                                    ImportSettings settings) {
  // Both are set on a candidate that makeCandidates() returned without a problem; this refuses one
  // put together in another way before any folder is made.
  if (!candidate.probe || !candidate.kind)
    throw ImportFailed{ImportProblem::failed};
  const QString source = candidate.id.toLocalFile();
  const QDir root(m_dependencies.rootDirectory);
  const QString meetingID = newIdentifier();
  const QString stagingPath = QStringLiteral("imports/") + newIdentifier();
  const QString meetingPath = QStringLiteral("meetings/") + meetingID;
  const QString stagingFolder = root.filePath(stagingPath);
  const QString meetingFolder = root.filePath(meetingPath);

  // The guard stands before the first folder is created, so that a failure in any later step, the
  // marker's included, still cleans up.
  Discard discard(stagingFolder);
  makePrivateFolder(stagingFolder);
  writeMarker(stagingFolder);

  const bool isVideo = *candidate.kind == ImportFileKind::video;
  const QString extension =
      isVideo ? QStringLiteral("m4a") : QFileInfo(source).suffix().toLower();
  const QString copyName = QStringLiteral("import.") + extension;
  const QString copyPath = QDir(stagingFolder).filePath(copyName);

  // For audio the first probe still describes the copy. For a video it is replaced below by a
  // probe of the extracted M4A, because decoding and the stored sample rate and channel count must
  // match the file that is kept.
  AudioFileProbe probe = *candidate.probe;
  if (isVideo) {
    try {
      AudioExtraction::extractToM4A(source, copyPath);
    } catch (const AudioFileImportError& error) {
      // The video itself could not be read; any other refusal is a failure to take its sound.
      const AudioFileImportFailure failure = error.errorCase();
      const bool unreadable = failure == AudioFileImportFailure::unreadable ||
                              failure == AudioFileImportFailure::noReadPermission ||
                              failure == AudioFileImportFailure::notAFile;
      throw ImportFailed{unreadable ? problemFor(failure) : ImportProblem::failed};
    } catch (const std::exception& error) {
      throw ImportFailed{isWriteFailure(error) ? ImportProblem::writeFailed
                                               : ImportProblem::failed};
    }
    try {
      probe = co_await AudioFileImporter::probe(copyPath, cancelToken());
    } catch (const AudioFileImportError& error) {
      throw ImportFailed{problemFor(error.errorCase())};
    }
  } else {
    if (!QFile::copy(source, copyPath))
      throw ImportFailed{ImportProblem::writeFailed};
    // QFile::copy() takes over the permissions of the source, so a read-only or widely readable
    // file would otherwise stay so in the data folder.
    QFile::setPermissions(copyPath, QFile::ReadOwner | QFile::WriteOwner);
  }

  const Decoded decoded = co_await decodeIntoChunks(copyPath, probe, settings.providerConfigID,
                                                    stagingPath);

  // One rename inside the data folder: the meeting folder appears whole or not at all.
  if (!QDir().mkpath(root.filePath(QStringLiteral("meetings"))) ||
      ::rename(QFile::encodeName(stagingFolder).constData(),
               QFile::encodeName(meetingFolder).constData()) != 0)
    throw ImportFailed{ImportProblem::writeFailed};
  // Must directly follow the rename: a failure from here on, such as a refused database write,
  // would otherwise leave the meeting folder behind.
  discard.moved(meetingFolder);

  const QString stagingPrefix = stagingPath + QLatin1Char('/');
  ImportedMeetingDraft draft;
  for (const ChunkFile& chunk : decoded.chunks) {
    // The files have moved, so the stored paths must follow: with staging "imports/B" and meeting
    // "meetings/A", "imports/B/c1" loses its first 10 characters and becomes "meetings/A/c1". A
    // path outside the staging folder cannot be mapped and fails the import.
    if (!chunk.relativePath.startsWith(stagingPrefix))
      throw ImportFailed{ImportProblem::failed};
    draft.chunks << ImportedChunkDraft{
        .index = chunk.index,
        .startMs = chunk.startMs,
        .endMs = chunk.endMs,
        .relativePath =
            meetingPath + QLatin1Char('/') + chunk.relativePath.mid(stagingPrefix.size())};
  }
  draft.title = candidate.title;
  draft.startedAt = candidate.recordedAt;
  draft.durationMs = decoded.durationMs;
  draft.providerConfigID = settings.providerConfigID;
  draft.outlineEnabled = settings.outlineEnabled;
  draft.projectID = settings.projectID;
  draft.useLibrary = settings.useLibrary;
  draft.recordingRelativePath = meetingPath + QLatin1Char('/') + copyName;
  draft.sampleRate = probe.sampleRate;
  draft.channelCount = probe.channelCount;
  try {
    (void)m_dependencies.database->createImportedMeeting(meetingID, draft, m_dependencies.now());
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "storing the imported meeting failed:" << error.what();
    throw ImportFailed{ImportProblem::failed};
  }
  // From here on the stored meeting refers to the folder, so nothing may remove it any more.
  discard.keep();
  // Only the sweep at start reads the marker; a marker left here is harmless.
  QFile::remove(QDir(meetingFolder).filePath(QString::fromLatin1(unstoredMarker)));
  co_return meetingID;
}

QCoro::Task<ImportService::Decoded> ImportService::decodeIntoChunks(QString copyPath,
                                                                    AudioFileProbe probe,
                                                                    QString providerConfigID,
                                                                    QString stagingPath) {
  ProviderCapabilities capabilities;
  try {
    capabilities = m_dependencies.capabilities(providerConfigID);
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "the speech-to-text service of the import is not available:"
                        << error.what();
    throw ImportFailed{ImportProblem::failed};
  }
  // The negated comparison would also refuse a NaN rate, which a test for zero or less lets
  // through.
  if (!(probe.sampleRate > 0) || probe.channelCount <= 0)
    throw ImportFailed{ImportProblem::unreadable};

  TrackRecorderOptions options;
  options.track = Track::mic;
  options.root = m_dependencies.rootDirectory;
  // The recorder writes into the staging folder as if it were a meeting's, which is why the chunk
  // paths come back with that prefix.
  options.meetingFolder = stagingPath;
  options.inputFormat = AudioFileImporter::decodingFormat(probe);
  options.chunkChannelCount = static_cast<int>(capabilities.preferredFormat.channelCount);
  options.chunkSampleRateHz = capabilities.preferredFormat.sampleRate;
  options.chunkDuration = ChunkPlanner::chunkDuration(capabilities, ChunkPlanner::preferredDuration);
  options.bitsPerSample = static_cast<int>(capabilities.preferredFormat.bitsPerSample);
  // The copy of the file is the meeting's full track.
  options.writesFullTrack = false;

  // Written by the recorder's calls, read once decoding has ended.
  auto chunks = std::make_shared<std::pair<std::mutex, QList<ChunkFile>>>();
  std::unique_ptr<TrackRecorder> recorder;
  try {
    recorder = std::make_unique<TrackRecorder>(
        options, [](const Error&) {},
        [chunks](const ChunkFile& chunk) {
          // The callback shares ownership of the list, so the list lives as long as any copy of
          // the callback does, even when this coroutine has already failed.
          const std::lock_guard lock(chunks->first);
          chunks->second << chunk;
        });
  } catch (const TrackRecorderError&) {
    throw ImportFailed{ImportProblem::failed};
  } catch (const std::exception&) {
    throw ImportFailed{ImportProblem::writeFailed};
  }

  TrackSummary summary;
  try {
    summary = co_await AudioFileImporter::importFile(copyPath, *recorder, cancelToken());
  } catch (const AudioFileImportError& error) {
    throw ImportFailed{problemFor(error.errorCase())};
  }
  // Destroyed before the list is copied, so that a chunk reported during its destruction would
  // still be counted.
  recorder.reset();
  Decoded decoded;
  {
    const std::lock_guard lock(chunks->first);
    decoded.chunks = chunks->second;
  }
  if (decoded.chunks.isEmpty())
    throw ImportFailed{ImportProblem::tooShort};
  decoded.durationMs = summary.durationMs;
  co_return decoded;
}

// ---- Start-up ----

void ImportService::sweepLeftovers(const QString& rootDirectory, const AppDatabase& database) {
  const QDir root(rootDirectory);
  QDir staging(root.filePath(QStringLiteral("imports")));
  if (staging.exists() && !staging.removeRecursively())
    qCWarning(modelLog) << "could not remove the import staging folder" << staging.path();

  const QDir meetings(root.filePath(QStringLiteral("meetings")));
  const QStringList folders = meetings.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString& meetingID : folders) {
    const QString marker = meetings.filePath(meetingID + QLatin1Char('/') +
                                             QString::fromLatin1(unstoredMarker));
    // Without a marker the folder is left alone, whether or not the database knows a meeting of
    // that name.
    if (!QFileInfo::exists(marker))
      continue;
    try {
      if (database.fetchMeeting(meetingID)) {
        // Stored before the process ended; only the marker was left.
        QFile::remove(marker);
        continue;
      }
    } catch (const std::exception& error) {
      qCWarning(modelLog) << "could not check the imported meeting" << meetingID << ":"
                          << error.what();
      // When the database gives no answer, folder and marker both stay, so the next start can
      // decide.
      continue;
    }
    qCInfo(modelLog) << "removing the folder of an import that was never stored:" << meetingID;
    if (!QDir(meetings.filePath(meetingID)).removeRecursively())
      qCWarning(modelLog) << "could not remove" << meetings.filePath(meetingID);
  }
}

bool ImportService::isWriteFailure(const std::exception& error) {
  const auto isWriteErrno = [](int code) {
    return code == EACCES || code == ENOSPC || code == EROFS || code == EDQUOT;
  };
  if (const auto* file = dynamic_cast<const AudioFileError*>(&error)) {
    switch (file->kind()) {
    case AudioFileError::Kind::diskFull:
      return true;
    case AudioFileError::Kind::systemError:
      return isWriteErrno(file->systemErrorCode());
    case AudioFileError::Kind::corrupt:
    case AudioFileError::Kind::invalidFileName:
      return false;
    }
  }
  // The constants above are errno values, so a code is compared only when it belongs to the
  // generic category; the same number in another category may mean something else.
  if (const auto* system = dynamic_cast<const std::system_error*>(&error))
    return system->code().category() == std::generic_category() &&
           isWriteErrno(system->code().value());
  return false;
}

} // namespace tov
