#pragma once

// What the fuzz programs share: their start, their input as a file, and finding and seeding
// the folders libFuzzer was given.

#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioFileImporter.h"
#include "tests/TovAudio/DamagedMedia.h"
#include "tests/support/AsyncTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

namespace tov::fuzz {

// The application object the audio module's tasks need, made once for the whole run. The
// modules' notes on each input (a damaged end, a file refused) are not printed: they would
// fill the output and slow the run.
inline void startApplication(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  QLoggingCategory::setFilterRules(QStringLiteral("colloquay.*.info=false"));
}

// Writes one run's input as the file `name` in a private folder of the run; its path.
inline QString writeInput(const std::uint8_t* data, std::size_t size,
                          const QString& name = QStringLiteral("input")) {
  static QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
          static_cast<qint64>(size))
    std::abort();
  return path;
}

// The arguments that name folders, in order: the first is where libFuzzer reads and adds its
// corpus, the others hold seeds.
inline QStringList corpusFolders(int argc, char** argv) {
  QStringList folders;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-')
      continue;
    const QString path = QFile::decodeName(argv[i]);
    if (QFileInfo(path).isDir())
      folders << path;
  }
  return folders;
}

// Writes spoiled copies of the seeds tone.aac and tone.mp3 (found in any of the folders) into
// the first folder, so that an import fuzzer starts from damaged files as well as sound ones.
inline void writeDamagedImportSeeds(int argc, char** argv) {
  const QStringList folders = corpusFolders(argc, argv);
  QByteArray adts;
  QByteArray mp3;
  for (const QString& folder : folders) {
    if (adts.isEmpty())
      adts = test::DamagedMedia::readFile(QDir(folder).filePath(QStringLiteral("tone.aac")));
    if (mp3.isEmpty())
      mp3 = test::DamagedMedia::readFile(QDir(folder).filePath(QStringLiteral("tone.mp3")));
  }
  if (!folders.isEmpty() && !adts.isEmpty() && !mp3.isEmpty())
    test::DamagedMedia::writeSmallDamagedCopies(folders.first(), adts, mp3);
}

// FFmpeg silent for the rest of the run. The audio module lowers FFmpeg's log to errors at
// its first use of FFmpeg, so that use is made here first: a damaged input's errors would
// otherwise fill the output and slow the run.
inline void silenceFfmpeg() {
  try {
    (void)test::runToEnd(AudioFileImporter::probe(QStringLiteral("/nonexistent")));
  } catch (const AudioFileImportError&) {
  }
  av_log_set_level(AV_LOG_QUIET);
}

// The start of an import fuzzer: the application, FFmpeg silent, the damaged seeds written.
inline void startImportFuzzer(int* argc, char*** argv) {
  startApplication(argc, argv);
  silenceFfmpeg();
  writeDamagedImportSeeds(*argc, *argv);
}

} // namespace tov::fuzz
