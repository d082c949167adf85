#include "TovAudio/TrackRecorder.h"

#include "AudioTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tov {
namespace {

using test::floatFormat;
using test::sineBuffer;

// A recorder killed at any moment leaves chunk and full-track files that a player reads,
// up to about the last write: their headers are kept up to date as writing goes on.
TEST(CrashReadability, ARecorderKilledMidWriteLeavesFilesSoxReads) {
  QTemporaryDir root;
  const QString meeting = QStringLiteral("meetings/5D1B2C3A-0F4E-4A6B-9C8D-7E6F5A4B3C2D");
  const QString folder = root.path() + QLatin1Char('/') + meeting;
  const QString openChunk = folder + QStringLiteral("/chunks/mic-0001.wav");

  const bool killed = test::killMidWrite(
      [&] {
        TrackRecorderOptions o;
        o.root = root.path();
        o.meetingFolder = meeting;
        o.inputFormat = floatFormat(48000, 2);
        TrackRecorder recorder(o, {}, {});
        for (std::int64_t at = 0;; at += 4096)
          recorder.append(sineBuffer(o.inputFormat, 4096, at));
      },
      [&] { return QFileInfo(openChunk).size() > 200'000; });
  ASSERT_TRUE(killed);

  const QStringList files{folder + QStringLiteral("/chunks/mic-0000.wav"), openChunk,
                          folder + QStringLiteral("/mic.caf")};
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_GT(test::soxMaximumAmplitude(file, 0, 1), 0.45);
    EXPECT_GT(test::soxInfo(QStringLiteral("-D"), file).toDouble(), 0.0);
  }
  EXPECT_EQ(test::soxInfo(QStringLiteral("-D"), files[0]), QStringLiteral("30.000000"));
  EXPECT_GT(test::soxInfo(QStringLiteral("-D"), files[2]).toDouble(), 30.0);
}

} // namespace
} // namespace tov
