#pragma once

// What the fuzz programs share: finding the folders libFuzzer was given and seeding them.

#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioFileImporter.h"
#include "tests/TovAudio/DamagedMedia.h"
#include "tests/support/AsyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

extern "C" {
#include <libavutil/log.h>
}

namespace tov::fuzz {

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

} // namespace tov::fuzz
