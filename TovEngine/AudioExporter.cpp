#include "TovEngine/AudioExporter.h"

#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/M4AWriter.h"
#include "TovAudio/TrackMixer.h"
#include "TovAudio/TrackRecorderError.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingAudioAsset.h"
#include "TovEngine/PlayerError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace tov::AudioExporter {

namespace {

constexpr int outputRateHz = 48000;
constexpr int bitRatePerChannel = 64000;

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
  QString path;
  ~TemporaryFile() {
    if (!path.isEmpty())
      ::unlink(QFile::encodeName(path).constData());
  }
};

[[noreturn]] void failWithErrno(const QString& path) {
  const int code = errno;
  throw std::system_error(code, std::generic_category(), path.toStdString());
}

// Made mode 0700 when missing; what stands there must be a real folder, not a link.
void makePrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) == 0)
    return;
  if (errno != EEXIST)
    failWithErrno(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0)
    failWithErrno(path);
  if (!S_ISDIR(info.st_mode))
    throw std::system_error(ENOTDIR, std::generic_category(), path.toStdString());
}

// The name of an encoded file while it grows beside its destination: hidden, so that the
// chosen folder shows nothing new until the file is in place.
QString hiddenTemporaryName() {
  return QStringLiteral(".export-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
         QStringLiteral(".m4a");
}

bool isHiddenTemporaryName(const QString& name) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\.export-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"));
  return pattern.match(name).hasMatch();
}

// A note in the data folder's private folder that names the hidden file, so that the next
// start removes it when the process ends before the export does. Best effort: a data folder
// with no room (the user exports to free space) takes no note, and the export goes on.
struct PendingNote {
  QString path;
  PendingNote(const QString& rootDirectory, const QString& temporary) {
    const QString folder = temporaryFolder(rootDirectory);
    try {
      makePrivateFolder(folder);
    } catch (const std::system_error& error) {
      qCInfo(engineLog) << "audio export goes on without a note of its temporary:" << error.what();
      return;
    }
    path = QDir(folder).filePath(QFileInfo(temporary).completeBaseName().mid(1) + QStringLiteral(".pending"));
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray text = QFile::encodeName(temporary);
    const bool written = descriptor >= 0 && ::write(descriptor, text.constData(), static_cast<size_t>(text.size())) == text.size();
    if (descriptor >= 0)
      ::close(descriptor);
    if (!written) {
      qCInfo(engineLog) << "audio export goes on without a note of its temporary:" << std::strerror(errno);
      ::unlink(QFile::encodeName(path).constData());
      path.clear();
    }
  }
  ~PendingNote() {
    if (!path.isEmpty())
      ::unlink(QFile::encodeName(path).constData());
  }
  PendingNote(const PendingNote&) = delete;
  PendingNote& operator=(const PendingNote&) = delete;
};

// Removes the hidden file a note names, when it is one of ours: a regular file with the
// name an export gives it.
void removeNotedTemporary(const QString& note) {
  QFile file(note);
  if (!file.open(QIODevice::ReadOnly))
    return;
  const QString temporary = QFile::decodeName(file.read(4096));
  file.close();
  struct stat info {};
  if (QFileInfo(temporary).isAbsolute() && isHiddenTemporaryName(QFileInfo(temporary).fileName()) &&
      ::lstat(QFile::encodeName(temporary).constData(), &info) == 0 && S_ISREG(info.st_mode))
    ::unlink(QFile::encodeName(temporary).constData());
}

// Encodes the mix block after block. A file that stops decoding part-way fails the export.
void encodeMix(M4AWriter& writer, TrackMixer& mixer, int channels, const CancelToken& token) {
  constexpr std::int64_t blockFrames = 4096;
  std::vector<float> interleaved(static_cast<std::size_t>(blockFrames * channels));
  std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels),
                                         std::vector<float>(blockFrames));
  std::vector<const float*> planePointers;
  for (const std::vector<float>& plane : planes)
    planePointers.push_back(plane.data());
  for (;;) {
    token.throwIfCancelled();
    std::int64_t frames = 0;
    try {
      frames = mixer.read(interleaved.data(), blockFrames);
    } catch (const AudioFileImportError& error) {
      qCWarning(engineLog) << "audio export stopped: a file did not decode:" << error.what();
      throw PlayerError(PlayerFailure::unreadable);
    }
    if (frames == 0)
      break;
    for (int channel = 0; channel < channels; ++channel)
      for (std::int64_t i = 0; i < frames; ++i)
        planes[static_cast<std::size_t>(channel)][static_cast<std::size_t>(i)] =
            interleaved[static_cast<std::size_t>(i * channels + channel)];
    writer.write(planePointers.data(), frames);
    if (frames < blockFrames)
      break;
  }
  writer.finish();
}

// The renamed file survives a crash right after the rename only if its bytes are on disk.
void flushToDisk(const QString& path) {
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0 || ::fsync(descriptor) != 0) {
    const int code = errno;
    if (descriptor >= 0)
      ::close(descriptor);
    throw std::system_error(code, std::generic_category(), path.toStdString());
  }
  ::close(descriptor);
}

} // namespace

QString temporaryFolder(const QString& rootDirectory) {
  return QDir(rootDirectory).filePath(QStringLiteral("tmp"));
}

void removeTemporaries(const QString& rootDirectory) {
  const QString folder = temporaryFolder(rootDirectory);
  if (QFileInfo(folder).isSymLink())
    return;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (entry.suffix() == QStringLiteral("pending") && !entry.isSymLink())
      removeNotedTemporary(entry.filePath());
    QFile::remove(entry.filePath());
  }
}

void exportM4A(const QStringList& paths, const Destination& destination, CancelToken token) {
  const MeetingAudioComposition composition =
      MeetingAudioAsset::makeComposition(paths, CompositionMode::strict);
  token.throwIfCancelled();

  int channels = 1;
  for (const MeetingAudioComposition::Track& track : composition.tracks) {
    for (const MeetingAudioComposition::Piece& piece : track.pieces)
      channels = std::max(channels, std::min(piece.channelCount, 2));
  }
  std::optional<TrackMixer> mixer;
  try {
    mixer.emplace(composition.tracks,
                  TrackMixer::Options{.sampleRateHz = outputRateHz, .channelCount = channels});
  } catch (const AudioFileImportError& error) {
    qCWarning(engineLog) << "audio export cannot start the mix:" << error.what();
    throw PlayerError(PlayerFailure::unreadable);
  }

  // Beside the destination, so that only the destination's disk needs the room (the data
  // folder's may be full: the user exports to free it); hidden while it grows, renamed into
  // place in one step, and noted for the next start in case the process ends first.
  const QFileInfo target(destination.path);
  TemporaryFile temporary{target.absoluteDir().filePath(hiddenTemporaryName())};
  const PendingNote note(destination.rootDirectory, temporary.path);
  try {
    M4AWriter writer(temporary.path, outputRateHz, channels, bitRatePerChannel);
    encodeMix(writer, *mixer, channels, token);
  } catch (const AudioFileError& error) {
    const int code = error.systemErrorCode() != 0 ? error.systemErrorCode()
                     : error.kind() == AudioFileError::Kind::diskFull ? ENOSPC
                                                                      : EIO;
    throw std::system_error(code, std::generic_category(), destination.path.toStdString());
  } catch (const TrackRecorderError& error) {
    qCWarning(engineLog) << "audio export could not encode:" << error.what();
    throw PlayerError(PlayerFailure::unreadable);
  }
  flushToDisk(temporary.path);
  if (::rename(QFile::encodeName(temporary.path).constData(),
               QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
    failWithErrno(destination.path);
  temporary.path.clear();
}

} // namespace tov::AudioExporter
