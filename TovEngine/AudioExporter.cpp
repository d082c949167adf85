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
#include <QUuid>

#include <fcntl.h>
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

void exportM4A(const QStringList& paths, const QString& destination, CancelToken token) {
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

  // Beside the destination, so the final rename stays on one file system and replaces the
  // earlier file in one step.
  const QFileInfo target(destination);
  TemporaryFile temporary{
      target.absoluteDir().filePath(QStringLiteral("export-") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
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
  const QByteArray to = QFile::encodeName(target.absoluteFilePath());
  if (::rename(QFile::encodeName(temporary.path).constData(), to.constData()) != 0)
    throw std::system_error(errno, std::generic_category(), destination.toStdString());
  temporary.path.clear();
}

} // namespace tov::AudioExporter
