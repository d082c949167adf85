#include "TovEngine/AudioExporter.h"

#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/M4AWriter.h"
#include "TovAudio/TrackMixer.h"
#include "TovAudio/TrackRecorderError.h"
#include "TovCore/Support/AtomicFile.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingAudioAsset.h"
#include "TovEngine/PlayerError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Renames the encoded file over the destination, which it replaces in one step. A rename
// cannot cross file systems: there a copy is written beside the destination under a hidden
// name, and renamed over it.
void putInPlace(TemporaryFile& encoded, const QString& destination, const CancelToken& token) {
  const QByteArray to = QFile::encodeName(QFileInfo(destination).absoluteFilePath());
  if (::rename(QFile::encodeName(encoded.path).constData(), to.constData()) == 0) {
    encoded.path.clear();
    return;
  }
  if (errno != EXDEV)
    failWithErrno(destination);
  copyFileAtomically(encoded.path, destination, token);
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
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
    QFile::remove(entry.filePath());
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

  // Out of the user's sight while it grows, and swept at the next start if the process ends
  // before it is put in place.
  const QString folder = temporaryFolder(destination.rootDirectory);
  makePrivateFolder(folder);
  TemporaryFile temporary{QDir(folder).filePath(
      QStringLiteral("export-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
      QStringLiteral(".m4a"))};
  try {
    M4AWriter writer(temporary.path, outputRateHz, channels, bitRatePerChannel);
    encodeMix(writer, *mixer, channels, token);
  } catch (const AudioFileError& error) {
    const int code = error.systemErrorCode() != 0 ? error.systemErrorCode() : EIO;
    throw std::system_error(code, std::generic_category(), temporary.path.toStdString());
  } catch (const TrackRecorderError& error) {
    qCWarning(engineLog) << "audio export could not encode:" << error.what();
    throw PlayerError(PlayerFailure::unreadable);
  }
  flushToDisk(temporary.path);
  putInPlace(temporary, destination.path, token);
}

} // namespace tov::AudioExporter
