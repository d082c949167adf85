#pragma once

// Files an import must cope with: raw audio streams spoiled the way a crash, a full card or
// a bad copy spoils them, and files it may not read, for the import tests, the import
// benchmark and the seeds of the import fuzzers. Header only; no test framework.

#include <QString>

namespace tov::test::DamagedMedia {

// A file of the kernel's that nobody may read, root included (mode 0200, and the kernel
// checks its mode also for root): a link to it stands for a file without read permission
// where the tests run as root, whom a file's own mode does not stop.
inline QString unreadableKernelFile() {
  return QStringLiteral("/proc/sys/vm/drop_caches");
}

} // namespace tov::test::DamagedMedia
