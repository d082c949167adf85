#pragma once

#include "TovCore/Support/CancelToken.h"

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

// The same with the bytes of the file at `source`, read a block at a time, so that a large
// file replaces another in one step on a file system that `source` does not lie on. Checks
// `token` between blocks: CancelledError, and no temporary file left. A read that fails
// throws std::system_error naming `source`.
void copyFileAtomically(const QString& source, const QString& path, const CancelToken& token = {});

} // namespace tov
