#pragma once

// Helpers of the export service tests: files in a temporary export folder, planned files,
// and a small file system mounted for the test (read-only or nearly full).

#include "ColloquayMac/Model/ExportManifest.h"
#include "ColloquayMac/Model/ExportOutcome.h"
#include "TovExport/ExportFile.h"
#include "tests/support/SmallDisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace tov::test
