#include "TovEngine/AudioExporter.h"
#include "TovAudio/AudioFileDecoder.h"
#include "TovAudio/FullTrackRecovery.h"
#include "TovAudio/PcmBuffer.h"
#include "TovEngine/MeetingAudioAsset.h"
#include "TovEngine/PlayerError.h"

#include "../TovAudio/AudioTestSupport.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <cmath>
#include <numbers>
#include <system_error>
#include <vector>

namespace tov {
namespace {

using namespace std::chrono_literals;
using test::probedSeconds;
using test::toolOutput;

constexpr double rateHz = 48000;

// A sine of `hz` for `seconds` by sox (a CAF or WAV by the name's suffix).
void writeTone(const QString& path, double hz, int seconds, int channels, double amplitude = 0.5) {
  toolOutput(QStringLiteral("sox"),
             {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rateHz),
              QStringLiteral("-c"), QString::number(channels), QStringLiteral("-b"),
              QStringLiteral("16"), path, QStringLiteral("synth"), QString::number(seconds),
              QStringLiteral("sine"), QString::number(hz), QStringLiteral("vol"),
              QString::number(amplitude)});
  ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first channel of a file, decoded to mono at 48 kHz.
std::vector<float> decodeMono(const QString& path) {
  AudioFileDecoder decoder(path, {.sampleRateHz = rateHz,
                                  .channelCount = 1,
                                  .sampleType = SampleType::float32,
                                  .interleaving = Interleaving::deinterleaved});
  std::vector<float> samples;
  for (PcmBuffer buffer = decoder.next(); buffer.frameLength() > 0; buffer = decoder.next()) {
    const auto plane = buffer.samples<float>(0);
    samples.insert(samples.end(), plane.begin(), plane.end());
  }
  return samples;
}

// Amplitude of `hz` in one second of `samples` from `startSeconds` (Goertzel).
double amplitudeAt(const std::vector<float>& samples, double startSeconds, double hz) {
  const auto first = static_cast<std::size_t>(startSeconds * rateHz);
  const auto count = static_cast<std::size_t>(rateHz);
  if (first + count > samples.size())
    return -1;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / rateHz);
  double previous = 0;
  double beforePrevious = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const double current = samples[i] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power = previous * previous + beforePrevious * beforePrevious -
                       coefficient * previous * beforePrevious;
  return 2 * std::sqrt(power) / static_cast<double>(count);
}

QString probedCodec(const QString& path) {
  return toolOutput(
      QStringLiteral("ffprobe"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
       QStringLiteral("a:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
       QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
}

class AudioExporterTest : public ::testing::Test {
protected:
  // A file in the folder the user chose.
  [[nodiscard]] QString at(const QString& name) const { return m_folder.filePath(name); }
  void exportTo(const QStringList& paths, const QString& destination, CancelToken token = {}) const {
    AudioExporter::exportM4A(paths, {.path = destination, .rootDirectory = m_root.path()},
                             std::move(token));
  }
  [[nodiscard]] QString temporaryFolder() const {
    return AudioExporter::temporaryFolder(m_root.path());
  }
  // What exports left: anything in the private folder, and in `folder` (the chosen one
  // unless said) any file that is hidden or named like an export's temporary.
  [[nodiscard]] QStringList leftovers(QString folder = {}) const {
    QStringList found = QDir(temporaryFolder()).entryList(QDir::Files | QDir::Hidden);
    const QDir chosen(folder.isEmpty() ? m_folder.path() : folder);
    for (const QString& name : chosen.entryList(QDir::Files | QDir::Hidden)) {
      if (name.startsWith(u'.') || name.startsWith(u"export-"))
        found.append(name);
    }
    return found;
  }

  QTemporaryDir m_root;
  QTemporaryDir m_folder;
};

// A microphone track of 60 s and a system track of 90 s lie side by side: the
// export lasts 90 s, not 150 s, carries both tones while both play and the
// longer one after, and replaces the earlier file at the destination without
// leaving a temporary behind.
TEST_F(AudioExporterTest, MixesTracksOfDifferentLengthsIntoTheLongestAndReplacesTheEarlierFile) {
  writeTone(at(QStringLiteral("mic.caf")), 440, 60, 1);
  writeTone(at(QStringLiteral("system.caf")), 1000, 90, 2);
  const QStringList paths{at(QStringLiteral("mic.caf")), at(QStringLiteral("system.caf"))};

  const MeetingAudioComposition composition =
      MeetingAudioAsset::makeComposition(paths, CompositionMode::strict);
  ASSERT_EQ(composition.tracks.size(), 2);
  EXPECT_EQ(composition.tracks[0].duration(), 60s);
  EXPECT_EQ(composition.tracks[1].duration(), 90s);
  EXPECT_EQ(composition.duration(), 90s);

  const QString destination = at(QStringLiteral("会议 录音.m4a"));
  writeBytes(destination, "the earlier export");
  exportTo(paths, destination);

  EXPECT_NEAR(probedSeconds(destination), 90.0, 0.1);
  EXPECT_EQ(probedCodec(destination), QStringLiteral("aac"));
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();

  const std::vector<float> mixed = decodeMono(destination);
  // Both tones while both tracks play; only the longer track's tone after 60 s.
  EXPECT_GT(amplitudeAt(mixed, 30, 440), 0.05);
  EXPECT_GT(amplitudeAt(mixed, 30, 1000), 0.05);
  EXPECT_LT(amplitudeAt(mixed, 75, 440), 0.005);
  EXPECT_GT(amplitudeAt(mixed, 75, 1000), 0.05);
}

// Where the speakers reach the microphone, both tracks carry the same loud tone, which
// summed as it stands peaks at +4 dBFS. The exported file, decoded back to 16-bit samples
// as a player would, has none at full scale, and the tone is still as loud as a file can
// take it.
TEST_F(AudioExporterTest, TheSameLoudToneOnBothTracksExportsWithoutClipping) {
  writeTone(at(QStringLiteral("mic.caf")), 440, 4, 1, 0.8);
  writeTone(at(QStringLiteral("system.caf")), 440, 4, 2, 0.8);
  const QString destination = at(QStringLiteral("loud.m4a"));
  exportTo({at(QStringLiteral("mic.caf")), at(QStringLiteral("system.caf"))}, destination);

  AudioFileDecoder decoder(destination, {.sampleRateHz = rateHz,
                                         .channelCount = 2,
                                         .sampleType = SampleType::int16,
                                         .interleaving = Interleaving::interleaved});
  std::int64_t samples = 0;
  std::int64_t clipped = 0;
  int peak = 0;
  for (PcmBuffer buffer = decoder.next(); buffer.frameLength() > 0; buffer = decoder.next()) {
    for (const std::int16_t sample : buffer.samples<std::int16_t>(0)) {
      ++samples;
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
      if (sample == INT16_MAX || sample == INT16_MIN)
        ++clipped;
    }
  }
  EXPECT_GT(samples, 4 * 2 * 47000);
  EXPECT_EQ(clipped, 0);
  EXPECT_GT(peak, 0.8 * INT16_MAX);
}

// A file whose audio cannot be opened is replaced by its sealed segments, laid
// end to end in the order the capture layer lists them; one segment without
// audio drops the whole file: the player passes over it, an export fails.
TEST_F(AudioExporterTest, AnUnfinishedFileIsReadFromItsSegmentsOrNotAtAll) {
  const QString fullTrack = at(QStringLiteral("mic.caf"));
  writeBytes(fullTrack, QByteArray(4096, '\0'));
  const QString segments = FullTrackRecovery::segmentFolder(fullTrack);
  ASSERT_TRUE(QDir().mkpath(segments));
  const AudioFormat format{.sampleRateHz = rateHz, .channelCount = 1};
  for (int i = 1; i <= 3; ++i)
    test::writeAacFile(segments + QStringLiteral("/%1.caf").arg(i, 8, 10, QLatin1Char('0')), format,
                       10 * static_cast<std::int64_t>(rateHz));

  const MeetingAudioComposition composition =
      MeetingAudioAsset::makeComposition({fullTrack}, CompositionMode::tolerant);
  ASSERT_EQ(composition.tracks.size(), 1);
  ASSERT_EQ(composition.tracks[0].pieces.size(), 3);
  EXPECT_EQ(composition.tracks[0].pieces[0].path, segments + QStringLiteral("/00000001.caf"));
  EXPECT_EQ(composition.tracks[0].pieces[2].path, segments + QStringLiteral("/00000003.caf"));
  // Each segment's length without the encoder's priming.
  EXPECT_EQ(composition.duration(), 30s);
  const QString exported = at(QStringLiteral("recovered.m4a"));
  exportTo({fullTrack}, exported);
  EXPECT_NEAR(probedSeconds(exported), 30.0, 0.1);

  writeBytes(segments + QStringLiteral("/00000002.caf"), "no audio in here");
  const QString good = at(QStringLiteral("system.wav"));
  writeTone(good, 1000, 5, 1);
  const MeetingAudioComposition tolerant =
      MeetingAudioAsset::makeComposition({fullTrack, good}, CompositionMode::tolerant);
  ASSERT_EQ(tolerant.tracks.size(), 1);
  EXPECT_EQ(tolerant.tracks[0].pieces[0].path, good);
  EXPECT_THROW((void)MeetingAudioAsset::makeComposition({fullTrack, good}, CompositionMode::strict),
               PlayerError);
}

// Absent and empty files are passed over even by an export; a file with content
// but no readable audio, or nothing left at all, fails it before anything is
// written: the destination keeps the earlier export and no temporary is left.
TEST_F(AudioExporterTest, AStrictExportPassesOverEmptyFilesAndFailsOnCorruptOnes) {
  const QString good = at(QStringLiteral("system.wav"));
  writeTone(good, 1000, 5, 1);
  writeBytes(at(QStringLiteral("empty.caf")), {});
  writeBytes(at(QStringLiteral("corrupt.caf")), QByteArray(8192, '\x5a'));
  const QString missing = at(QStringLiteral("missing.caf"));

  struct Case {
    const char* name;
    QStringList paths;
    bool succeeds;
  };
  const std::vector<Case> cases{
      {"a missing file beside a good one", {missing, good}, true},
      {"an empty file beside a good one", {at(QStringLiteral("empty.caf")), good}, true},
      {"a corrupt file beside a good one", {at(QStringLiteral("corrupt.caf")), good}, false},
      {"only absent and empty files", {missing, at(QStringLiteral("empty.caf"))}, false},
      {"no files", {}, false},
  };
  const QString destination = at(QStringLiteral("export.m4a"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(destination, "the earlier export");
    if (c.succeeds) {
      exportTo(c.paths, destination);
      EXPECT_NEAR(probedSeconds(destination), 5.0, 0.1);
    } else {
      try {
        exportTo(c.paths, destination);
        ADD_FAILURE() << "the export succeeded";
      } catch (const PlayerError& error) {
        EXPECT_EQ(error.errorCase(), PlayerFailure::unreadable);
      }
      EXPECT_EQ(readBytes(destination), QByteArray("the earlier export"));
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
  }
}

// While an export encodes, the chosen folder shows nothing but what it held: the file grows
// there under a hidden name. An export cut short leaves nothing there either: a cancel
// removes the partly written file at once, and what a process killed mid-encode left is
// removed at the next start; the destination keeps the earlier export throughout.
TEST_F(AudioExporterTest, AnExportCutShortLeavesNothingAndTheChosenFolderNeverShowsItsTemporary) {
  const QString track = at(QStringLiteral("mic.wav"));
  writeTone(track, 440, 600, 1);
  const QString destination = at(QStringLiteral("export.m4a"));
  writeBytes(destination, "the earlier export");
  const QStringList before = QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden);
  QStringList shown;
  const auto encoding = [&] {
    const QStringList now = QDir(m_folder.path()).entryList(QDir::Files);
    if (now != before)
      shown = now;
    return !leftovers().isEmpty();
  };

  {
    SCOPED_TRACE("cancelled");
    CancelToken token;
    auto exporting = std::async(std::launch::async, [&] { exportTo({track}, destination, token); });
    while (!encoding() && exporting.wait_for(1ms) != std::future_status::ready) {
    }
    token.cancel();
    EXPECT_THROW(exporting.get(), CancelledError);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
  }
  {
    SCOPED_TRACE("killed");
    ASSERT_TRUE(test::killMidWrite([&] { exportTo({track}, destination); }, encoding));
    EXPECT_FALSE(leftovers().isEmpty());
    AudioExporter::removeTemporaries(m_root.path());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
  }
  EXPECT_EQ(shown, QStringList()) << "the chosen folder showed " << shown.join(u' ').toStdString();
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden), before);
  EXPECT_EQ(readBytes(destination), QByteArray("the earlier export"));
}

// The user who exports a recording to free the data folder's full disk: the file is
// encoded where it goes, so an export to a folder with room works whatever room the data
// folder has, and leaves nothing behind in either.
TEST_F(AudioExporterTest, AnExportNeedsRoomOnlyWhereItGoes) {
  const QString track = at(QStringLiteral("mic.wav"));
  writeTone(track, 440, 60, 1);
  struct Case {
    const char* name;
    const char* dataDisk;
    bool filled;
  };
  const Case cases[] = {{"data folder's disk full", "size=64k", true},
                        {"data folder's disk roomy", "size=16m", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SmallDisk disk;
    if (!disk.mount(m_root.path(), c.dataDisk))
      GTEST_SKIP() << "mounting a file system needs root";
    if (c.filled) {
      ASSERT_TRUE(test::SmallDisk::fill(m_root.path()));
    }
    const QString destination = at(QStringLiteral("会议 录音.m4a"));
    QFile::remove(destination);
    exportTo({track}, destination);
    EXPECT_NEAR(probedSeconds(destination), 60.0, 0.1);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Files | QDir::Hidden),
              c.filled ? QStringList{QStringLiteral("filler")} : QStringList());
  }
}

// A destination on another file system (a USB stick) cannot take the encoded file by a
// rename: a copy beside it takes its place, still in one step. Where that file system is
// full, its error comes back, the earlier file stays and no partial copy is left.
TEST_F(AudioExporterTest, ADestinationOnAnotherFileSystemIsReplacedInOneStepOrNotAtAll) {
  const QString track = at(QStringLiteral("mic.wav"));
  writeTone(track, 440, 20, 1);
  struct Case {
    const char* name;
    const char* diskOptions;
    bool succeeds;
  };
  const Case cases[] = {{"room enough", "size=16m", true}, {"full", "size=64k", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString stick = at(QStringLiteral("stick"));
    test::SmallDisk disk;
    if (!disk.mount(stick, c.diskOptions))
      GTEST_SKIP() << "mounting a file system needs root";
    const QString destination = stick + QStringLiteral("/会议 录音.m4a");
    writeBytes(destination, "the earlier export");
    if (c.succeeds) {
      exportTo({track}, destination);
      EXPECT_NEAR(probedSeconds(destination), 20.0, 0.1);
    } else {
      try {
        exportTo({track}, destination);
        ADD_FAILURE() << "the export succeeded";
      } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOSPC);
      }
      EXPECT_EQ(readBytes(destination), QByteArray("the earlier export"));
    }
    EXPECT_TRUE(leftovers(stick).isEmpty()) << leftovers(stick).join(u' ').toStdString();
    EXPECT_EQ(QDir(stick).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("会议 录音.m4a")});
  }
}

// When the finished file cannot be put in place (here the destination is a
// folder), the file system's error comes back and the encoded temporary is
// removed.
TEST_F(AudioExporterTest, AFailedPlacementLeavesNoTemporaryFile) {
  const QString good = at(QStringLiteral("mic.wav"));
  writeTone(good, 440, 3, 1);
  const QString destination = at(QStringLiteral("taken.m4a"));
  ASSERT_TRUE(QDir().mkpath(destination + QStringLiteral("/inside")));
  try {
    exportTo({good}, destination);
    ADD_FAILURE() << "the export succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EISDIR);
  }
  EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/inside")).isDir());
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

} // namespace
} // namespace tov
