#pragma once

#include <QString>

namespace tov {

// Why a file is not imported, or failed to import.
enum class ImportProblem {
  // The extension is neither a supported audio nor a supported video one.
  unsupported,
  // The file, its audio format or its duration cannot be read; or its audio cannot be
  // taken out of the video.
  unreadable,
  // The system refuses to let the file be read.
  noReadPermission,
  // A FIFO, a device, a folder: only regular files are imported.
  notAFile,
  noAudio,
  // Under a second, or decoding gave no chunk.
  tooShort,
  // A folder or file of the import could not be written (no permission, disk full,
  // read-only file system).
  writeFailed,
  // Anything else: no speech-to-text service, decoding stopped, the database write failed.
  failed,
};

// The text the import sheet shows beside a file with this problem.
[[nodiscard]] QString message(ImportProblem problem);

} // namespace tov
