#pragma once

// Audio and video files made at test time with the ffmpeg tool, for the import tests.

#include "tests/TovAudio/AudioTestSupport.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace tov::test {

// Makes `name` in `folder` with ffmpeg from `inputs` (its input and codec options) and
// returns its path.
inline QString makeMediaFile(const QString& folder, const QString& name, QStringList inputs) {
  const QString path = QDir(folder).filePath(name);
  QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-y"),
                        QStringLiteral("-loglevel"), QStringLiteral("error")};
  arguments << inputs << path;
  (void)toolOutput(QStringLiteral("ffmpeg"), arguments);
  return path;
}

// A sine of `seconds` at `rateHz`, mono, as ffmpeg input options.
inline QStringList toneInput(double seconds, int rateHz = 16000) {
  return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rateHz).arg(seconds)};
}

// A small moving picture of `seconds`, with a tone beside it unless `withAudio` is false;
// the audio codec follows in the caller's options.
inline QStringList videoInput(double seconds, bool withAudio = true) {
  QStringList inputs{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=64x48:rate=5:duration=%1").arg(seconds)};
  if (withAudio)
    inputs << toneInput(seconds, 44100);
  inputs << QStringLiteral("-c:v") << QStringLiteral("mpeg4");
  return inputs;
}

} // namespace tov::test
