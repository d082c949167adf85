#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// Why a file could not be probed or imported. The import flow words each case itself.
enum class AudioFileImportFailure {
  // The file, or a property needed, cannot be read, or its audio format is unusable.
  unreadable,
  // The system refuses to open the file for reading.
  noReadPermission,
  // A FIFO, a device, a folder or a socket: only regular files are read.
  notAFile,
  noAudioTrack,
  // Shorter than one second (only the probe checks).
  tooShort,
  // Decoding or writing stopped part-way, or the import was cancelled.
  decodeFailed,
};

[[nodiscard]] QString describe(AudioFileImportFailure failure);

using AudioFileImportError = CaseError<AudioFileImportFailure>;

} // namespace tov
