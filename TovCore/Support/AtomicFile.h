#pragma once

#include <QByteArray>
#include <QString>

namespace tov {

// Replaces the file at `path` with `bytes` in one step. The bytes go into a new file beside
// it, unbuffered, each write checked, flushed to the disk and its size checked before it is
// renamed over the old file: a write that fails (a full disk, a quota) leaves whatever was
// at `path` as it was and no temporary file behind. A file replaced keeps its permissions; a
// new one gets what the umask allows. A link at `path` is replaced, not followed. Throws
// std::system_error with the errno of the step that failed.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace tov
