#include "TovAudio/TrackRecorder.h"

#include "AudioTestSupport.h"
#include "TovAudio/AACFile.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/FullTrackRecovery.h"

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

// The AAC full track of a recording killed 75 s or more in: the sealed segments and the
// partial one (readable up to its last write) are merged by the recovery into a track of
// exactly the frames they hold; a partial that cannot be read is reported and kept; a
// meeting whose segment root is a link is refused with nothing deleted.
TEST(CrashReadability, AKilledAacRecordingIsRecoveredFromItsSegments) {
  QTemporaryDir root;
  const QString meeting = QStringLiteral("meetings/0E7D6C5B-4A39-4281-9F0E-1D2C3B4A5968");
  const QString folder = root.path() + QLatin1Char('/') + meeting;
  const QString segments = folder + QStringLiteral("/.full-track-segments/mic");
  // The segment being written once at least two are sealed, and how far it has got.
  const auto openSegment = [&]() -> QString {
    const auto partials = QDir(segments).entryList({QStringLiteral("*.partial.caf")}, QDir::Files);
    return partials.isEmpty() ? QString() : segments + QLatin1Char('/') + partials.front();
  };

  const bool killed = test::killMidWrite(
      [&] {
        TrackRecorderOptions o;
        o.root = root.path();
        o.meetingFolder = meeting;
        o.inputFormat = floatFormat(48000, 2);
        o.fullTrackEncoding = FullTrackEncoding::aac;
        TrackRecorder recorder(o, {}, {});
        for (std::int64_t at = 0;; at += 4096)
          recorder.append(sineBuffer(o.inputFormat, 4096, at));
      },
      // Well into the third segment: 75 s at 128 kbit/s is about 240 kB of it.
      [&] {
        const QString partial = openSegment();
        return !partial.isEmpty() && !partial.endsWith(QStringLiteral("/00000000.partial.caf")) &&
               !partial.endsWith(QStringLiteral("/00000001.partial.caf")) &&
               QFileInfo(partial).size() > 240'000;
      });
  ASSERT_TRUE(killed);

  const QString partial = openSegment();
  ASSERT_FALSE(partial.isEmpty());
  const QStringList written = QDir(segments).entryList(QDir::Files, QDir::Name);
  const auto sealedCount = written.size() - 1;
  ASSERT_GE(sealedCount, 2);
  const std::int64_t partialFrames = readableFrameCount(partial);
  EXPECT_GT(partialFrames, 48000 * 10);
  // An unreadable partial segment of the other track.
  const QString systemSegments = folder + QStringLiteral("/.full-track-segments/system");
  ASSERT_TRUE(QDir().mkpath(systemSegments));
  {
    QFile broken(systemSegments + QStringLiteral("/00000000.partial.caf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, '\x7f'));
  }

  // The same segments, once more, behind a link.
  const QString linked = root.path() + QStringLiteral("/meetings/linked");
  ASSERT_TRUE(QDir().mkpath(linked));
  const QString copy = root.path() + QStringLiteral("/copy");
  ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/mic")));
  for (const QString& name : QDir(segments).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(segments + QLatin1Char('/') + name,
                            copy + QStringLiteral("/mic/") + name));
  ASSERT_TRUE(QFile::link(copy, linked + QStringLiteral("/.full-track-segments")));

  const auto recovery = FullTrackRecovery::recoverMeeting(folder);
  const QString fullTrack = folder + QStringLiteral("/mic.caf");
  EXPECT_EQ(recovery.mergedTracks, QStringList{fullTrack});
  EXPECT_EQ(recovery.unreadableSegments,
            QStringList{systemSegments + QStringLiteral("/00000000.partial.caf")});
  const std::int64_t sealed = sealedCount * 1'440'000 + partialFrames;
  EXPECT_EQ(readableFrameCount(fullTrack), sealed);
  // FFmpeg's reader counts the encoder's priming and last-packet padding in its duration
  // (it does not apply the packet table's trim): at most two packets beyond the frames.
  const double probed = test::toolOutput(QStringLiteral("ffprobe"),
                                         {"-v", "error", "-show_entries", "format=duration",
                                          "-of", "csv=p=0", fullTrack})
                            .toDouble();
  EXPECT_GE(probed * 48000, static_cast<double>(sealed) - 1);
  EXPECT_LT(probed * 48000, static_cast<double>(sealed + 2048));

  try {
    (void)FullTrackRecovery::recoverMeeting(linked);
    ADD_FAILURE() << "recovered through a link";
  } catch (const AudioFileError& error) {
    EXPECT_EQ(error.kind(), AudioFileError::Kind::invalidFileName);
  }
  EXPECT_EQ(QDir(copy + QStringLiteral("/mic")).entryList(QDir::Files, QDir::Name), written);
  EXPECT_FALSE(QFile::exists(linked + QStringLiteral("/mic.caf")));
}

} // namespace
} // namespace tov
