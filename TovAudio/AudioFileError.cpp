/*
 * Builds file errors whose message is fixed at construction from the kind, the path and, for
 * systemError alone, the system's text for the code.
 */
#include "TovAudio/AudioFileError.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/SystemErrorText.h"

#include <cerrno>

namespace tov {

namespace {

QString describe(AudioFileError::Kind kind, const QString& path, int code) {
  switch (kind) {
  case AudioFileError::Kind::diskFull:
    return localized("磁盘空间不足，无法写入音频文件：") + path;
  case AudioFileError::Kind::systemError:
    return localized("音频文件操作失败：") + path + localized("（") + systemErrorText(code) +
           localized("）");
  case AudioFileError::Kind::corrupt:
    return localized("音频文件已损坏或不完整：") + path;
  case AudioFileError::Kind::invalidFileName:
    return localized("音频文件路径无效：") + path;
  }
  // Reached only by a value outside the enumerators; the message is then the bare path.
  return path;
}

} // namespace

// The base is initialised before the members, so describe() reads `path` before it is moved into
// m_path.
AudioFileError::AudioFileError(Kind kind, QString path, int systemErrorCode)
    : Error(describe(kind, path, systemErrorCode)), m_kind(kind), m_path(std::move(path)),
      m_systemErrorCode(systemErrorCode) {
}

// The errno value is kept for both kinds, though the diskFull message leaves it out.
AudioFileError AudioFileError::fromErrno(int errnoValue, QString path) {
  const bool full = errnoValue == ENOSPC || errnoValue == EDQUOT;
  return AudioFileError(full ? Kind::diskFull : Kind::systemError, std::move(path), errnoValue);
}

} // namespace tov
