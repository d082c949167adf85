/*
 * Drives a TrackRecorder with synthetic buffers and checks what it leaves behind: the chunks it
 * reports, the files on disk, the summary and the folder permissions. A fixture builds the
 * options, collects both callbacks in vectors and knows where the files must appear under a
 * temporary root. The usual path is options, make, append and finish, after which the vectors and
 * files are compared with exact times and sample counts. Two tests put a FormatStabilizer in front
 * of the recorder, so that changes of source format are covered too. Files are read back by sox or
 * as samples, independently of what the recorder reports.
 */
#include "TovAudio/TrackRecorder.h"

#include "AudioTestSupport.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/FormatStabilizer.h"
#include "TovAudio/TrackRecorderError.h"
#include "tests/TovEngine/RecordingTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace tov {
namespace {

using test::floatFormat;
using test::int16Format;
using test::sineBuffer;
using test::soxInfo;

// Relative to the root, and it already contains the "meetings" level, so the expected paths join
// it straight after "/data/".
const QString recorderMeeting = QStringLiteral("meetings/8E3C3B52-8C0B-4D3E-9A51-3C0D2F5E7A10");

// The callbacks write into this fixture's vectors through `this`, so a recorder must not outlive
// the test that made it. The vectors are not emptied between recorders: a test that makes several
// has to clear them itself.
class TrackRecorderTest : public testing::Test {
protected:
  // Whatever is not set here keeps its default, and the tests rely on those defaults: chunks of 30
  // s, 16 kHz and 16 bits, with the full track written. The "/data" folder is not created here, so
  // in most tests the recorder has to make it.
  TrackRecorderOptions options(const AudioFormat& input) const {
    TrackRecorderOptions o;
    o.track = Track::mic;
    o.root = m_root.path() + QStringLiteral("/data");
    o.meetingFolder = recorderMeeting;
    o.inputFormat = input;
    return o;
  }

  // Chunks are collected in the order they are reported. Full-track errors arrive by callback as
  // well and do not stop a test by themselves; one that cares must check that m_fullTrackErrors is
  // empty.
  std::unique_ptr<TrackRecorder> make(const TrackRecorderOptions& o) {
    return std::make_unique<TrackRecorder>(
        o, [this](const Error& error) { m_fullTrackErrors.push_back(error.description()); },
        [this](const ChunkFile& chunk) { m_chunks.push_back(chunk); });
  }

  QString chunkPath(const QString& name) const {
    return m_root.path() + QStringLiteral("/data/") + recorderMeeting + QStringLiteral("/chunks/") + name;
  }
  QString fullTrackPath() const {
    return m_root.path() + QStringLiteral("/data/") + recorderMeeting + QStringLiteral("/mic.caf");
  }

  // Feeds `seconds` of a sine in buffers of `bufferFrames` frames.
  static void feed(TrackRecorder& recorder, const AudioFormat& format, double seconds,
                   std::int64_t bufferFrames = 4096) {
    // Rounded, because a product of seconds and rate can fall just below a whole number and would
    // lose a frame if truncated.
    const auto total = static_cast<std::int64_t>(std::llround(seconds * format.sampleRateHz));
    for (std::int64_t at = 0; at < total; at += bufferFrames) {
      // The last buffer is cut to what is left: 1 s at 48 kHz is 11 buffers of 4,096 frames and
      // one of 2,944.
      const auto frames = std::min(bufferFrames, total - at);
      if (format.sampleType == SampleType::float32) {
        recorder.append(sineBuffer(format, frames, at));
      } else {
        // Only float input carries the sine; for other sample types just the length is set, which
        // is enough where only time is counted.
        PcmBuffer buffer(format, frames);
        buffer.setFrameLength(frames);
        recorder.append(buffer);
      }
    }
  }

  QTemporaryDir m_root;
  std::vector<ChunkFile> m_chunks;
  std::vector<QString> m_fullTrackErrors;
};

// A chunk is 30 s, or 480,000 frames at 16 kHz. Of 961,600 frames, 1,600 (0.1 s) remain after two
// chunks and are dropped; of 963,200, 3,200 (0.2 s) remain and are kept, so the limit itself
// counts as long enough. At 48 kHz 10,000 frames remain, 208.3 ms, stated as 208.
TEST_F(TrackRecorderTest, CutsChunksAtFixedLengthsAndKeepsOnlyATailOfAFifthOfASecond) {
  struct Case {
    const char* name;
    double chunkRateHz;
    std::int64_t frames;
    std::vector<std::pair<std::int64_t, std::int64_t>> chunkTimes;
    std::int64_t durationMs;
  };
  const Case cases[] = {
      {"60.1 s: the tail is deleted", 16000, 961'600, {{0, 30'000}, {30'000, 60'000}}, 60'100},
      {"60.2 s: a tail of exactly 0.2 s stays", 16000, 963'200,
       {{0, 30'000}, {30'000, 60'000}, {60'000, 60'200}}, 60'200},
      {"48 kHz: 0.208 s tail ends at 60 208 ms", 48000, 2'890'000,
       {{0, 30'000}, {30'000, 60'000}, {60'000, 60'208}}, 60'208},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case records into the same folder under the same names, so reports and files of the
    // case before have to go: a leftover mic-0002.wav would pass for a tail that was kept.
    m_chunks.clear();
    QDir(m_root.path() + QStringLiteral("/data")).removeRecursively();
    const auto input = int16Format(c.chunkRateHz, 1);
    auto o = options(input);
    o.chunkSampleRateHz = c.chunkRateHz;
    o.writesFullTrack = false;
    auto recorder = make(o);
    PcmBuffer buffer(input, 10'000);
    // One buffer is reused with a new length each time. Both chunk lengths are multiples of 10,000
    // frames (480,000 and 1,440,000), so here no buffer straddles a boundary; the next test covers
    // that.
    for (std::int64_t at = 0; at < c.frames; at += 10'000) {
      buffer.setFrameLength(std::min<std::int64_t>(10'000, c.frames - at));
      recorder->append(buffer);
    }
    const auto summary = recorder->finish();
    // The duration counts all audio taken in, even a deleted tail: the first case gives 60,100 ms
    // although its last chunk ends at 60,000.
    EXPECT_EQ(summary, (TrackSummary{c.durationMs, static_cast<int>(c.chunkTimes.size())}));
    ASSERT_EQ(m_chunks.size(), c.chunkTimes.size());
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
      EXPECT_EQ(m_chunks[i].index, static_cast<int>(i));
      EXPECT_EQ(std::pair(m_chunks[i].startMs, m_chunks[i].endMs), c.chunkTimes[i]);
      EXPECT_TRUE(QFile::exists(m_chunks[i].path));
    }
    // A dropped tail must leave no file behind, besides not being reported.
    EXPECT_EQ(QFile::exists(chunkPath(QStringLiteral("mic-0002.wav"))), c.chunkTimes.size() == 3);
  }
}

// Two buffers of 0.75 s meet chunks of 1 s. The first fills 12,000 of 16,000 frames and completes
// nothing; the second gives 4,000 frames to chunk 0 and its other 8,000 to chunk 1, which only
// finish() closes, at 1,500 ms.
TEST_F(TrackRecorderTest, SplitsABufferAtTheChunkBoundaryAndNamesFilesAfterTrackAndIndex) {
  auto o = options(int16Format(16000, 1));
  o.track = Track::system;
  o.chunkDuration = std::chrono::seconds(1);
  o.writesFullTrack = false;
  auto recorder = make(o);
  PcmBuffer buffer(o.inputFormat, 12'000);
  buffer.setFrameLength(12'000);
  recorder->append(buffer);
  ASSERT_TRUE(m_chunks.empty());
  recorder->append(buffer);
  // Read straight after append(), so a full chunk has to be reported before that call returns.
  ASSERT_EQ(m_chunks.size(), 1u);
  (void)recorder->finish();
  ASSERT_EQ(m_chunks.size(), 2u);
  EXPECT_EQ(m_chunks[0],
            (ChunkFile{Track::system, 0, 0, 1000,
                       m_root.path() + "/data/" + recorderMeeting + "/chunks/system-0000.wav",
                       recorderMeeting + "/chunks/system-0000.wav"}));
  EXPECT_EQ(m_chunks[1].startMs, 1000);
  EXPECT_EQ(m_chunks[1].endMs, 1500);
  EXPECT_EQ(m_chunks[1].relativePath, recorderMeeting + "/chunks/system-0001.wav");
  EXPECT_EQ(soxInfo("-s", m_chunks[0].path), "16000");
  EXPECT_EQ(soxInfo("-s", m_chunks[1].path), "8000");
}

// A counter in buffers of odd sizes, many of which cross a chunk boundary: the chunk files
// hold it frame for frame, in order, without a frame repeated or lost, and so does the
// full track.
TEST_F(TrackRecorderTest, ChunksAndTheFullTrackHoldEveryFrameOnceAcrossBoundaries) {
  auto o = options(int16Format(16000, 1));
  o.chunkDuration = std::chrono::seconds(1);
  auto recorder = make(o);
  // Runs from -32,768 to 32,767 and starts again after 65,536 frames. Equal values are thus
  // further apart than a chunk is long, so a shifted, repeated or lost frame shows up within any
  // chunk.
  const auto counter = [](std::int64_t frame) {
    return static_cast<std::int16_t>(frame % 65'536 - 32'768);
  };
  // All sizes are below the 16,000 frames of a chunk, so a buffer crosses one boundary at most.
  // The first to do so is the 12,007: it starts at frame 6,697, leaving 9,303 frames for chunk 0
  // and 2,704 for chunk 1.
  const std::int64_t sizes[] = {997, 4099, 1601, 12'007, 7, 15'991};
  const std::int64_t total = 68'800;  // four chunks of 1 s and a tail of 0.3 s
  std::int64_t at = 0;
  for (std::size_t i = 0; at < total; ++i) {
    const std::int64_t frames = std::min(sizes[i % std::size(sizes)], total - at);
    PcmBuffer buffer(o.inputFormat, frames);
    buffer.setFrameLength(frames);
    auto samples = buffer.samples<std::int16_t>(0);
    for (std::int64_t f = 0; f < frames; ++f)
      samples[static_cast<std::size_t>(f)] = counter(at + f);
    recorder->append(buffer);
    at += frames;
  }
  (void)recorder->finish();

  std::vector<std::int16_t> expected;
  for (std::int64_t frame = 0; frame < total; ++frame)
    expected.push_back(counter(frame));
  // Where two runs of samples part (the shorter one's length when one begins the other);
  // -1 when they agree.
  const auto firstDifference = [](const std::vector<std::int16_t>& read,
                                  const std::vector<std::int16_t>& wanted) -> std::int64_t {
    const auto [a, b] = std::mismatch(read.begin(), read.end(), wanted.begin(), wanted.end());
    return a == read.end() && b == wanted.end() ? -1 : a - read.begin();
  };
  ASSERT_EQ(m_chunks.size(), 5u);
  std::vector<std::int16_t> chunked;
  for (std::size_t i = 0; i < m_chunks.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::int16_t> chunk;
    ASSERT_TRUE(test::appendWavSamples(m_chunks[i].path, chunk));
    // Each chunk is held against its own slice, which shows the chunk where frames went astray;
    // the last slice stops at 68,800 instead of 80,000.
    const auto from = static_cast<std::ptrdiff_t>(i * 16'000);
    const auto to = std::min<std::ptrdiff_t>(from + 16'000, static_cast<std::ptrdiff_t>(total));
    EXPECT_EQ(firstDifference(chunk, {expected.begin() + from, expected.begin() + to}), -1);
    chunked.insert(chunked.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(firstDifference(chunked, expected), -1);
  std::vector<std::int16_t> fullTrack;
  ASSERT_TRUE(test::appendWavSamples(fullTrackPath(), fullTrack));
  EXPECT_EQ(firstDifference(fullTrack, expected), -1);
}

TEST_F(TrackRecorderTest, IgnoresEmptyBuffersAndEverythingAfterTheFirstFinish) {
  auto o = options(int16Format(16000, 1));
  auto recorder = make(o);
  // The 100 is only capacity: without setFrameLength() the buffer holds no frames, and no time may
  // pass for it.
  recorder->append(PcmBuffer(o.inputFormat, 100));
  EXPECT_EQ(recorder->recordedMs(), 0);
  PcmBuffer second(o.inputFormat, 16000);
  second.setFrameLength(16000);
  recorder->append(second);
  const auto summary = recorder->finish();
  EXPECT_EQ(summary, (TrackSummary{1000, 1}));
  // After the first finish, both ways of finishing return the same summary, and the late buffer
  // adds neither time nor a second chunk report.
  recorder->append(second);
  EXPECT_EQ(recorder->finish(), summary);
  EXPECT_EQ(recorder->finishDeferringMerge(), summary);
  EXPECT_EQ(recorder->recordedMs(), 1000);
  EXPECT_EQ(m_chunks.size(), 1u);
}

// Stereo float at 48 kHz must come out as mono at 16 kHz in the requested depth, where 24 bits are
// stored as 32. Exactly 16,000 samples for 1 s means that the rate conversion loses nothing at its
// end.
TEST_F(TrackRecorderTest, WritesChunksInTheChunkFormatMixingChannelsDown) {
  struct Case {
    int bits;
    const char* soxBits;
    const char* encoding;
  };
  for (const auto& c : {Case{16, "16", "Signed Integer PCM"}, Case{24, "32", "Signed Integer PCM"},
                        Case{32, "32", "Signed Integer PCM"}}) {
    SCOPED_TRACE(c.bits);
    m_chunks.clear();
    auto o = options(floatFormat(48000, 2));
    o.bitsPerSample = c.bits;
    o.writesFullTrack = false;
    auto recorder = make(o);
    feed(*recorder, o.inputFormat, 1.0);
    (void)recorder->finish();
    ASSERT_EQ(m_chunks.size(), 1u);
    EXPECT_EQ(soxInfo("-c", m_chunks[0].path), "1");
    EXPECT_EQ(soxInfo("-r", m_chunks[0].path), "16000");
    EXPECT_EQ(soxInfo("-b", m_chunks[0].path), c.soxBits);
    EXPECT_EQ(soxInfo("-e", m_chunks[0].path), c.encoding);
    EXPECT_EQ(soxInfo("-s", m_chunks[0].path), "16000");
  }
}

TEST_F(TrackRecorderTest, MakesFoldersPrivateAndFilesReadableByTheUserOnly) {
  auto recorder = make(options(floatFormat(48000, 2)));
  feed(*recorder, floatFormat(48000, 2), 1.0);
  (void)recorder->finish();
  const QString data = m_root.path() + QStringLiteral("/data");
  // Each level is checked separately, since the recorder creates them all and a private leaf alone
  // would leave the outer folders listable.
  for (const QString& folder : {data, data + "/meetings", data + "/" + recorderMeeting,
                                data + "/" + recorderMeeting + "/chunks"}) {
    SCOPED_TRACE(folder.toStdString());
    EXPECT_EQ(test::permissionBits(folder), 0700);
  }
  EXPECT_EQ(test::permissionBits(chunkPath("mic-0000.wav")), 0600);
  EXPECT_EQ(test::permissionBits(fullTrackPath()), 0600);
}

// The "meetings" folder moved to another disk and linked back: recording goes through the
// link, and the folders below it are still made private.
TEST_F(TrackRecorderTest, RecordsThroughALinkedMeetingsFolder) {
  const QString data = m_root.path() + QStringLiteral("/data");
  const QString moved = m_root.path() + QStringLiteral("/other-disk/meetings");
  ASSERT_TRUE(QDir().mkpath(moved));
  ASSERT_TRUE(QDir().mkpath(data));
  // The link has to exist before the recorder starts, or it would make a real "meetings" folder in
  // its place.
  ASSERT_TRUE(QFile::link(moved, data + QStringLiteral("/meetings")));
  auto recorder = make(options(floatFormat(48000, 2)));
  feed(*recorder, floatFormat(48000, 2), 1.0);
  (void)recorder->finish();
  // Still a link afterwards: the recorder must not have replaced it with a folder of its own.
  EXPECT_TRUE(QFileInfo(data + QStringLiteral("/meetings")).isSymLink());
  const QString folder = m_root.path() + QStringLiteral("/other-disk/") + recorderMeeting;
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/chunks/mic-0000.wav")));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/mic.caf")));
  EXPECT_EQ(test::permissionBits(folder), 0700);
  EXPECT_TRUE(m_fullTrackErrors.empty());
}

// The path a recording takes: stabiliser, then recorder. Half-way the source changes to
// 44.1 kHz; chunks and full track still add up to the time that passed.
TEST_F(TrackRecorderTest, KeepsTimeThroughAChangeOfFormatHalfWay) {
  const auto at48k = floatFormat(48000, 2);
  const auto at44k = floatFormat(44100, 2);
  FormatStabilizer stabilizer;
  std::unique_ptr<TrackRecorder> recorder;
  const auto deliver = [&](PcmBuffer buffer) {
    auto stable = stabilizer.stabilize(std::move(buffer));
    ASSERT_FALSE(stable.isSubstitute);
    // The recorder is made from the first stabilised buffer, so its input format is the one the
    // stabiliser holds to; the later 44.1 kHz buffers reach it as 48 kHz.
    if (!recorder)
      recorder = make(options(stable.buffer.format()));
    recorder->append(stable.buffer);
  };
  // The change falls 0.25 s into the second chunk, so that chunk holds audio from both sources.
  const std::int64_t firstHalf = 48000 * 30 + 12'000;  // 30.25 s
  for (std::int64_t at = 0; at < firstHalf; at += 4096)
    deliver(sineBuffer(at48k, std::min<std::int64_t>(4096, firstHalf - at), at));
  const std::int64_t secondHalf = 44100 * 30 + 11'025;  // 30.25 s
  for (std::int64_t at = 0; at < secondHalf; at += 4096)
    deliver(sineBuffer(at44k, std::min<std::int64_t>(4096, secondHalf - at), at));
  // The converter may still hold frames at the end. They must be appended before finish(), which
  // makes the recorder ignore whatever follows.
  if (auto tail = stabilizer.drain())
    recorder->append(*tail);
  const auto summary = recorder->finish();
  EXPECT_EQ(summary, (TrackSummary{60'500, 3}));
  EXPECT_TRUE(m_fullTrackErrors.empty());

  const char* durations[] = {"30.000000", "30.000000", "0.500000"};
  for (int i = 0; i < 3; ++i) {
    const QString path = chunkPath(QString::asprintf("mic-%04d.wav", i));
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(soxInfo("-r", path), "16000");
    EXPECT_EQ(soxInfo("-c", path), "1");
    EXPECT_EQ(soxInfo("-b", path), "16");
    EXPECT_EQ(soxInfo("-D", path), durations[i]);
  }
  EXPECT_EQ(soxInfo("-D", fullTrackPath()), "60.500000");
  EXPECT_EQ(soxInfo("-r", fullTrackPath()), "48000");
  EXPECT_EQ(soxInfo("-c", fullTrackPath()), "2");
}

// Fault mended: buffers that could not be brought into the track's format used to vanish,
// so the track came out shorter than the recording and later chunks started too early.
TEST_F(TrackRecorderTest, BuffersWithoutAConverterBecomeSilenceAndKeepTheTrackAligned) {
  const auto at48k = floatFormat(48000, 2);
  FormatStabilizer stabilizer;
  auto recorder = make(options(at48k));
  int substitutes = 0;
  const auto deliver = [&](PcmBuffer buffer) {
    auto stable = stabilizer.stabilize(std::move(buffer));
    substitutes += stable.isSubstitute ? 1 : 0;
    // Substitutes are appended like any other buffer; skipping them here would shorten the track.
    recorder->append(stable.buffer);
  };
  deliver(sineBuffer(at48k, 48000 * 20));
  // 20 s from a device whose layout no converter takes.
  for (int i = 0; i < 200; ++i)
    deliver(sineBuffer(floatFormat(44100, 65), 4410));
  deliver(sineBuffer(at48k, 48000 * 21));
  const auto summary = recorder->finish();
  EXPECT_EQ(substitutes, 200);
  EXPECT_EQ(summary, (TrackSummary{61'000, 3}));
  ASSERT_EQ(m_chunks.size(), 3u);
  EXPECT_EQ(m_chunks[2].startMs, 60'000);
  EXPECT_EQ(m_chunks[2].endMs, 61'000);
  EXPECT_EQ(soxInfo("-D", fullTrackPath()), "61.000000");
  // Seconds 25 to 35 are the silence, in the second chunk and in the full track.
  EXPECT_EQ(test::soxMaximumAmplitude(chunkPath("mic-0001.wav"), 0, 5), 0.0);
  // Second 15 of this chunk is second 45 of the track, past the silence that ends at 40, so the
  // tone must be back.
  EXPECT_GT(test::soxMaximumAmplitude(chunkPath("mic-0001.wav"), 15, 5), 0.4);
  EXPECT_EQ(test::soxMaximumAmplitude(fullTrackPath(), 25, 10), 0.0);
}

} // namespace
} // namespace tov
