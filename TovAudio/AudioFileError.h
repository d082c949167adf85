#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// A track, chunk or segment file that could not be made, written, read or moved.
class AudioFileError : public Error {
public:
  enum class Kind {
    // The file system is full or the user's quota is used up (ENOSPC, EDQUOT).
    diskFull,
    // Any other failure of the operating system; systemErrorCode() holds errno.
    systemError,
    // The file cannot be read back completely: it is damaged or was cut short.
    corrupt,
    // A path names something other than what it must be: a link, a file where a folder is
    // expected, or a folder where a file is expected.
    invalidFileName,
  };

  AudioFileError(Kind kind, QString path, int systemErrorCode = 0);
  // diskFull for ENOSPC and EDQUOT, systemError for any other errno value.
  [[nodiscard]] static AudioFileError fromErrno(int errnoValue, QString path);

  [[nodiscard]] Kind kind() const noexcept { return m_kind; }
  [[nodiscard]] const QString& path() const noexcept { return m_path; }
  // errno for diskFull and systemError, else 0.
  [[nodiscard]] int systemErrorCode() const noexcept { return m_systemErrorCode; }

private:
  Kind m_kind;
  QString m_path;
  int m_systemErrorCode;
};

} // namespace tov
