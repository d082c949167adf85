/*
 * Feeds sine tones to the recorder that keeps a full track as AAC segments, then checks the names,
 * lengths and permissions on disk. Appending fills a partial segment, and sealing reads it back
 * before giving it its final name. LosingWriter, passed in through the writer factory, makes that
 * check fail. The last test drives the same segments through TrackRecorder, whose finishWriting
 * either merges them or leaves them for later.
 */
#include "TovAudio/AACFullTrackRecorder.h"

#include "AudioTestSupport.h"
#include "TovAudio/AACFile.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/TrackRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tov {
namespace {

using test::floatFormat;
using test::sineBuffer;

// Sorted by name and with hidden files included, so comparing the whole list also catches a
// leftover file.
QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// 75 s in buffers of 4096 frames: two sealed segments of 30 s, each read back whole before
// its rename, and a partial one with the last 15 s.
TEST(AACFullTrackRecorder, CutsSealedSegmentsOfThirtySecondsAndKeepsOnePartial) {
  QTemporaryDir dir;
  const auto format = floatFormat(48000, 1);
  const QString destination = dir.path() + "/mic.caf";
  AACFullTrackRecorder recorder(destination, format);
  // 30 s x 48,000 frames.
  EXPECT_EQ(recorder.framesPerSegment(), 1'440'000);
  EXPECT_EQ(recorder.directory(), dir.path() + "/.full-track-segments/mic");
  const std::int64_t total = 75 * 48000;
  // The cuts fall inside buffers: 351 buffers hold 1,437,696 frames, so the next one gives 2,304
  // to the first segment and the rest to the second. The exact counts below depend on that split.
  for (std::int64_t at = 0; at < total; at += 4096)
    recorder.append(sineBuffer(format, std::min<std::int64_t>(4096, total - at), at));
  EXPECT_EQ(namesIn(recorder.directory()),
            (QStringList{"00000000.caf", "00000001.caf", "00000002.partial.caf"}));
  recorder.sealCurrentSegment();
  recorder.markFinished();
  // After markFinished an append must neither open a fourth segment nor change the three sealed
  // ones.
  recorder.append(sineBuffer(format, 4096));
  EXPECT_EQ(namesIn(recorder.directory()),
            (QStringList{"00000000.caf", "00000001.caf", "00000002.caf"}));
  // Of 3,600,000 frames, two full segments take 2,880,000, which leaves 720,000 for the last.
  const std::int64_t expected[] = {1'440'000, 1'440'000, 720'000};
  for (int i = 0; i < 3; ++i) {
    const QString segment = recorder.directory() + QString::asprintf("/%08d.caf", i);
    EXPECT_EQ(readableFrameCount(segment), expected[i]);
    EXPECT_EQ(test::permissionBits(segment), 0600);
  }
  EXPECT_EQ(test::permissionBits(recorder.directory()), 0700);
  EXPECT_EQ(test::permissionBits(dir.path() + "/.full-track-segments"), 0700);
}

// A writer that loses its first buffer, as a file cut short would: the seal must notice.
class LosingWriter final : public AudioFileWriter {
public:
  explicit LosingWriter(std::unique_ptr<AudioFileWriter> real) : m_real(std::move(real)) {}
  void write(const PcmBuffer& buffer) override {
    // Drops the first call and passes on the later ones. framesWritten still comes from the real
    // writer, so it counts only what reached the file.
    if (m_lost)
      m_real->write(buffer);
    m_lost = true;
  }
  void close() override { m_real->close(); }
  [[nodiscard]] std::int64_t framesWritten() const override { return m_real->framesWritten(); }

private:
  std::unique_ptr<AudioFileWriter> m_real;
  bool m_lost = false;
};

TEST(AACFullTrackRecorder, ASegmentThatReadsBackShortStaysPartialAndTheSealIsRetried) {
  QTemporaryDir dir;
  const auto format = floatFormat(16000, 1);
  const QString partial = dir.path() + "/.full-track-segments/system/00000000.partial.caf";
  {
    AACFullTrackRecorder recorder(dir.path() + "/system.caf", format,
                                  [](const QString& path, const AudioFormat& f) {
                                    return std::make_unique<LosingWriter>(makeAACFile(path, f));
                                  });
    // Two buffers, because the first is lost: the file then holds 16,000 of 32,000 frames, short
    // but not empty. Both together stay far below a 30 s segment, so no append seals by itself.
    recorder.append(sineBuffer(format, 16000));
    recorder.append(sineBuffer(format, 16000, 16000));
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt == 0 ? "seal" : "retry through an empty append");
      try {
        if (attempt == 0)
          recorder.sealCurrentSegment();
        else
          recorder.append(PcmBuffer(format, 0));
        ADD_FAILURE() << "sealed";
      } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::corrupt);
      }
      // Checked after each attempt, since a failed seal must neither rename nor remove the
      // segment.
      EXPECT_TRUE(QFile::exists(partial));
    }
  }
  // Released unsealed: the segment stays partial for the recovery.
  EXPECT_EQ(namesIn(dir.path() + "/.full-track-segments/system"),
            QStringList{"00000000.partial.caf"});
}

// The recorder writes AAC segments beside its chunks and merges them when it finishes.
TEST(AACFullTrackRecorder, ATrackRecorderMergesItsSegmentsIntoTheFullTrackWhenItFinishes) {
  QTemporaryDir dir;
  const auto format = floatFormat(44100, 2);
  for (const auto merge : {SegmentMerge::now, SegmentMerge::deferred}) {
    SCOPED_TRACE(merge == SegmentMerge::now ? "now" : "deferred");
    TrackRecorderOptions o;
    o.root = dir.path();
    // Separate folders, so that the mic.caf merged in the first round cannot be found in the
    // second.
    o.meetingFolder = merge == SegmentMerge::now ? "meetings/A" : "meetings/B";
    o.inputFormat = format;
    o.fullTrackEncoding = FullTrackEncoding::aac;
    // Declared before the recorder, whose handler refers to it, so it is destroyed after it.
    std::vector<QString> errors;
    TrackRecorder recorder(o, [&](const Error& e) { errors.push_back(e.description()); }, {});
    // 1,367,100 frames, one second past a segment's 30 s, so that there are two segments to join.
    const std::int64_t total = 44100 * 31;
    for (std::int64_t at = 0; at < total; at += 4096)
      recorder.append(sineBuffer(format, std::min<std::int64_t>(4096, total - at), at));
    // 31,000 ms and two chunk files: the summary is the same whether the merge runs now or later.
    EXPECT_EQ(recorder.finishWriting(merge), (TrackSummary{31'000, 2}));
    EXPECT_TRUE(errors.empty());
    const QString folder = dir.path() + "/" + o.meetingFolder;
    if (merge == SegmentMerge::now) {
      // The exact total shows that joining the segments neither loses frames nor adds padding at
      // the seam.
      EXPECT_EQ(readableFrameCount(folder + "/mic.caf"), total);
      EXPECT_FALSE(QFile::exists(folder + "/.full-track-segments/mic"));
    } else {
      EXPECT_FALSE(QFile::exists(folder + "/mic.caf"));
      // Both segments are already sealed, with no partial left, so a later merge finds them whole.
      EXPECT_EQ(namesIn(folder + "/.full-track-segments/mic"),
                (QStringList{"00000000.caf", "00000001.caf"}));
    }
  }
}

} // namespace
} // namespace tov
