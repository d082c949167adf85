#pragma once

// Helpers of the export service tests: files in a temporary export folder, planned files,
// and a small file system mounted for the test (read-only or nearly full).

#include "ColloquayMac/Model/ExportManifest.h"
#include "ColloquayMac/Model/ExportOutcome.h"
#include "TovExport/ExportFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tov {

inline void PrintTo(const ExportFailure& failure, std::ostream* out) {
  *out << '{' << failure.path.toStdString() << ": " << failure.reason.toStdString() << '}';
}

} // namespace tov

namespace tov::test {

inline ExportFile textFile(const QString& path, const QString& content, const QString& key) {
  return {.path = path, .content = content, .key = key, .audioMeetingID = std::nullopt};
}

inline ExportFile audioCopy(const QString& path, const QString& meetingID) {
  return {.path = path, .content = QString(), .key = QString(), .audioMeetingID = meetingID};
}

inline QByteArray readBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A tmpfs of its own at `path` (needs root, as the test script and CI run); unmounted when
// the object goes.
class SmallDisk {
public:
  // False (and a message) when it cannot be mounted.
  [[nodiscard]] bool mount(const QString& path, const char* options, unsigned long flags = 0) {
    m_path = path;
    QDir().mkpath(path);
    if (::geteuid() != 0 ||
        ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", flags, options) != 0)
      return false;
    m_mounted = true;
    return true;
  }
  void unmount() {
    if (m_mounted)
      ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    m_mounted = false;
  }
  ~SmallDisk() { unmount(); }

private:
  QString m_path;
  bool m_mounted = false;
};

} // namespace tov::test
