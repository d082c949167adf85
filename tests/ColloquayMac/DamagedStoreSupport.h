#pragma once

// Stores as a killed copy of the application, a power cut or a failing disk leave them: the
// store's file and what lies beside it (its log, the log's index, a rollback journal), as
// bytes, and the damage done to them.

#include "tests/support/TalkingProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include <signal.h>

namespace tov::test {

// The store's file ("") and its companions ("-wal", "-shm", "-journal") that exist, by suffix.
using StoreFiles = QMap<QString, QByteArray>;

inline const QStringList& storeSuffixes() {
  static const QStringList suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                    QStringLiteral("-journal")};
  return suffixes;
}

// What lies at `storePath`; without the log's index (SQLite's shared memory, rebuilt by
// whoever opens the store) unless asked for.
inline StoreFiles readStoreFiles(const QString& storePath, bool withIndex = false) {
  StoreFiles files;
  for (const QString& suffix : storeSuffixes()) {
    if (suffix == QStringLiteral("-shm") && !withIndex)
      continue;
    QFile file(storePath + suffix);
    if (file.open(QIODevice::ReadOnly))
      files.insert(suffix, file.readAll());
  }
  return files;
}

// Puts `files` at `storePath`, removing the companions they lack.
inline void writeStoreFiles(const QString& storePath, const StoreFiles& files) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath).absolutePath()));
  for (const QString& suffix : storeSuffixes()) {
    QFile::remove(storePath + suffix);
    if (!files.contains(suffix))
      continue;
    QFile file(storePath + suffix);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(files.value(suffix)), files.value(suffix).size());
  }
}

inline std::uint32_t bigEndianAt(const QByteArray& bytes, qsizetype at) {
  std::uint32_t value = 0;
  for (qsizetype i = at; i < at + 4; ++i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes.at(i));
  return value;
}

// The page size of a store's file, from its header.
inline qsizetype pageSizeOf(const QByteArray& store) {
  const qsizetype size = (static_cast<std::uint8_t>(store.at(16)) << 8) | static_cast<std::uint8_t>(store.at(17));
  return size == 1 ? 65536 : size;
}

// A log's frames: a 24-byte header, then a page.
inline qsizetype frameBytes(const QByteArray& store) {
  return 24 + pageSizeOf(store);
}
inline qsizetype wholeFrames(const QByteArray& log, const QByteArray& store) {
  return (log.size() - 32) / frameBytes(store);
}
// The store's pages as the last commit among the log's first `frames` frames counts them;
// 0 when none of them is a commit.
inline std::int64_t pagesAtLastCommit(const QByteArray& log, const QByteArray& store, qsizetype frames) {
  std::int64_t pages = 0;
  for (qsizetype frame = 0; frame < frames; ++frame)
    if (const std::uint32_t counted = bigEndianAt(log, 32 + frame * frameBytes(store) + 4); counted != 0)
      pages = counted;
  return pages;
}
// The pages the log's frames hold.
inline QList<std::uint32_t> pagesInLog(const QByteArray& log, const QByteArray& store) {
  QList<std::uint32_t> pages;
  for (qsizetype frame = 0; frame < wholeFrames(log, store); ++frame)
    pages << bigEndianAt(log, 32 + frame * frameBytes(store));
  return pages;
}

// What the child program (child/StoreWriterChild.cpp) leaves beside a copy of `files` once it
// has written in `mode` ("log": commits in the log; "journal": a write whose pages spilled
// into the file, with its hot journal) and is killed with SIGKILL.
inline StoreFiles killedCopy(const StoreFiles& files, const char* mode, const char* said) {
  QTemporaryDir folder;
  const QString store = folder.filePath(QStringLiteral("colloquay.sqlite"));
  writeStoreFiles(store, files);
  TalkingProcess child("child: ");
  child.process().start(QStringLiteral(COLLOQUAY_STORE_WRITER_CHILD), {QString::fromLatin1(mode), store});
  EXPECT_TRUE(child.waitFor(QString::fromLatin1(said))) << child.said();
  child.signal(SIGKILL);
  EXPECT_TRUE(child.waitForEnd()) << child.said();
  return readStoreFiles(store, true);
}

} // namespace tov::test
