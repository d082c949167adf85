// Tracks decoded from real files, mixed and stretched by the playback mix.

#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/JoinedTrack.h"
#include "TovAudio/TrackMixer.h"

#include "tests/TovAudio/AudioTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace tov {
namespace {

using namespace std::chrono_literals;

constexpr int rateHz = 48000;

// A stereo float WAV of `seconds` whose frame i holds sample(i) on both channels.
void writeWav(const QString& path, double seconds, const std::function<float(std::int64_t)>& sample) {
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  const auto frames = static_cast<std::int64_t>(seconds * rateHz);
  std::vector<float> block;
  for (std::int64_t start = 0; start < frames; start += rateHz) {
    block.clear();
    for (std::int64_t i = start; i < std::min(frames, start + rateHz); ++i) {
      block.push_back(sample(i));
      block.push_back(sample(i));
    }
    sf_writef_float(file, block.data(), static_cast<sf_count_t>(block.size() / 2));
  }
  sf_close(file);
}

// A value that names its frame: no two frames within a minute share it.
float marker(std::int64_t frame) {
  return static_cast<float>(frame % 4'000'000) / 8'000'000.0f;
}

std::vector<float> readFrames(TrackMixer& mixer, std::int64_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  out.resize(static_cast<std::size_t>(mixer.read(out.data(), frames)) * 2);
  return out;
}

// Each list of files one track, its lengths from the files' headers.
QList<JoinedTrack> tracksOf(std::initializer_list<QStringList> files) {
  QList<JoinedTrack> tracks;
  for (const QStringList& track : files) {
    std::optional<JoinedTrack> joined = JoinedTrack::fromFiles(track);
    EXPECT_TRUE(joined) << track.join(u' ').toStdString();
    if (joined)
      tracks.append(*joined);
  }
  return tracks;
}

double power(const std::vector<float>& interleaved, double hz) {
  return test::tonePower(interleaved, 2, rateHz, hz);
}

class TrackMixing : public ::testing::Test {
protected:
  QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir m_dir;
};

// A seek lands on the very sample; the shorter silent track adds nothing, and the stream
// lasts as long as the longest track.
TEST_F(TrackMixing, SeeksExactlyAndLastsAsLongAsTheLongestTrack) {
  writeWav(path("long.wav"), 60, marker);
  writeWav(path("short.wav"), 30, [](std::int64_t) { return 0.0f; });
  TrackMixer mixer(tracksOf({{path("long.wav")}, {path("short.wav")}}), {});
  EXPECT_EQ(mixer.duration(), 60000ms);

  mixer.seek(45000ms);
  EXPECT_EQ(mixer.position(), 45000ms);
  const std::vector<float> out = readFrames(mixer, 4800);
  ASSERT_EQ(out.size(), 9600u);
  for (std::int64_t i = 0; i < 4800; i += 479) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[static_cast<std::size_t>(i) * 2], marker(45 * rateHz + i));
  }
  EXPECT_EQ(mixer.position(), 45100ms);

  mixer.seek(59990ms);
  EXPECT_EQ(readFrames(mixer, 48000).size(), 480u * 2);
  EXPECT_TRUE(mixer.atEnd());
  mixer.seek(0ms);
  EXPECT_FALSE(mixer.atEnd());
  EXPECT_EQ(readFrames(mixer, 10)[0], marker(0));
}

// Both tracks sound in the mix; at 1.5 the tone keeps its pitch and the stream its length
// in the tracks' time.
TEST_F(TrackMixing, MixesBothTracksAndKeepsThePitchAtAnotherRate) {
  writeWav(path("a.wav"), 4, [](std::int64_t i) {
    return 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / rateHz));
  });
  writeWav(path("b.wav"), 4, [](std::int64_t i) {
    return 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * i / rateHz));
  });
  TrackMixer mixer(tracksOf({{path("a.wav")}, {path("b.wav")}}), {});
  const std::vector<float> natural = readFrames(mixer, rateHz);
  EXPECT_GT(power(natural, 440), 1000 * power(natural, 660));
  EXPECT_GT(power(natural, 1000), 1000 * power(natural, 660));

  mixer.setRate(1.5f);
  EXPECT_EQ(mixer.position(), 1000ms);
  const std::vector<float> faster = readFrames(mixer, rateHz);
  // Resampling instead of stretching would move 440 Hz to 660 Hz.
  EXPECT_GT(power(faster, 440), 100 * power(faster, 660));
  EXPECT_NEAR(static_cast<double>(mixer.position().count()), 2500, 30);
  std::int64_t rest = 0;
  while (!mixer.atEnd())
    rest += static_cast<std::int64_t>(readFrames(mixer, 4800).size() / 2);
  // 1.5 s of the tracks left, played in 1 s.
  EXPECT_NEAR(static_cast<double>(rest), rateHz, rateHz * 0.02);
}

// A sine of `hz` at `amplitude`, frame `i`.
float tone(std::int64_t i, double hz, double amplitude) {
  return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rateHz));
}

// Every frame of the stream from where the mixer stands, interleaved.
std::vector<float> readAll(TrackMixer& mixer) {
  std::vector<float> all;
  while (!mixer.atEnd()) {
    const std::vector<float> block = readFrames(mixer, 4800);
    all.insert(all.end(), block.begin(), block.end());
  }
  return all;
}

// Tracks that stay below full scale together mix to their exact sum, sample for sample;
// where the speakers reach the microphone, the same loud tone on both tracks would sum to
// +4 dBFS: the mix turns the gain down there, only there, and back up after, so that no
// sample reaches full scale and the tone keeps its shape (clipping would add its odd
// harmonics).
TEST_F(TrackMixing, SumsQuietTracksExactlyAndTurnsLoudOnesDownWithoutClipping) {
  // Quiet for 2 s, loud on both tracks for 1 s, quiet for 3 s.
  const auto loud = [](std::int64_t i) { return i >= 2 * rateHz && i < 3 * rateHz; };
  const auto microphone = [&](std::int64_t i) { return tone(i, 440, loud(i) ? 0.8 : 0.3); };
  const auto speakers = [&](std::int64_t i) { return loud(i) ? tone(i, 440, 0.8) : tone(i, 1000, 0.3); };
  writeWav(path("mic.wav"), 6, microphone);
  writeWav(path("system.wav"), 6, speakers);
  TrackMixer mixer(tracksOf({{path("mic.wav")}, {path("system.wav")}}), {});
  const std::vector<float> mixed = readAll(mixer);
  ASSERT_EQ(mixed.size(), 6u * rateHz * 2);
  const auto at = [&](std::int64_t frame) { return mixed[static_cast<std::size_t>(frame) * 2]; };

  // Untouched until just before the loud part, and again soon after it.
  std::int64_t changed = 0;
  for (std::int64_t i = 0; i < 6 * rateHz; ++i) {
    const bool nearLoud = i >= 2 * rateHz - rateHz / 50 && i < 3 * rateHz + rateHz / 2;
    if (!nearLoud && at(i) != microphone(i) + speakers(i))
      ++changed;
  }
  EXPECT_EQ(changed, 0);

  float peak = 0;
  for (std::int64_t i = 2 * rateHz; i < 3 * rateHz; ++i)
    peak = std::max(peak, std::abs(at(i)));
  EXPECT_LT(peak, 0.9f);
  EXPECT_GT(peak, 0.8f) << "turned down further than the limit asks";
  const std::vector<float> held(mixed.begin() + 2 * (2 * rateHz + rateHz / 4),
                                mixed.begin() + 2 * (2 * rateHz + rateHz * 3 / 4));
  EXPECT_GT(power(held, 440), 10000 * power(held, 1320));
}

// The rate reaches the stretching filter as a number, not as text the C library would read
// with a decimal comma.
TEST_F(TrackMixing, StretchesUnderADecimalCommaLocale) {
  const test::CommaDecimalNumbers german;
  writeWav(path("a.wav"), 2, [](std::int64_t i) {
    return 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / rateHz));
  });
  TrackMixer mixer(tracksOf({{path("a.wav")}}), {});
  mixer.setRate(1.5f);
  const std::vector<float> faster = readFrames(mixer, rateHz / 2);
  EXPECT_GT(power(faster, 440), 100 * power(faster, 660));
  EXPECT_NEAR(static_cast<double>(mixer.position().count()), 750, 30);
}

// A track of two files plays them end to end: one length, exact seeks into the second
// file, and no gap or overlap where they meet. The other track, a single file, plays beside.
TEST_F(TrackMixing, PlaysATracksFilesEndToEnd) {
  writeWav(path("first.wav"), 30, marker);
  writeWav(path("second.wav"), 30, [](std::int64_t i) { return marker(30 * rateHz + i); });
  writeWav(path("other.wav"), 40, [](std::int64_t) { return 0.0f; });
  TrackMixer mixer(tracksOf({{path("first.wav"), path("second.wav")}, {path("other.wav")}}), {});
  EXPECT_EQ(mixer.duration(), 60000ms);

  for (const std::chrono::milliseconds at : {45000ms, 29950ms, 0ms}) {
    SCOPED_TRACE(at.count());
    mixer.seek(at);
    const std::int64_t first = at.count() * rateHz / 1000;
    const std::vector<float> out = readFrames(mixer, 9600);
    ASSERT_EQ(out.size(), 9600u * 2);
    for (std::int64_t i = 0; i < 9600; i += 97)
      ASSERT_EQ(out[static_cast<std::size_t>(i) * 2], marker(first + i)) << "frame " << i;
  }
  mixer.seek(59000ms);
  std::int64_t rest = 0;
  while (!mixer.atEnd())
    rest += static_cast<std::int64_t>(readFrames(mixer, 4800).size() / 2);
  EXPECT_EQ(rest, rateHz);
}

// Our own AAC segments join without the encoder's priming: three segments of 10 s make a
// track of exactly 30 s, in its stated length and in the frames the mix gives.
TEST_F(TrackMixing, JoinsAacSegmentsWithoutTheirPriming) {
  const AudioFormat format{.sampleRateHz = rateHz, .channelCount = 1};
  QStringList segments;
  for (int i = 1; i <= 3; ++i) {
    segments << m_dir.filePath(QStringLiteral("%1.caf").arg(i));
    test::writeAacFile(segments.back(), format, 10 * rateHz);
  }
  const QList<JoinedTrack> tracks = tracksOf({segments});
  ASSERT_EQ(tracks.size(), 1);
  EXPECT_EQ(tracks[0].duration(), 30s);

  TrackMixer mixer(tracks, {});
  EXPECT_EQ(mixer.duration(), 30000ms);
  std::int64_t frames = 0;
  while (!mixer.atEnd())
    frames += static_cast<std::int64_t>(readFrames(mixer, 4800).size() / 2);
  EXPECT_EQ(frames, 30 * rateHz);

  // From 25 s on: exactly the last 5 s.
  mixer.seek(25000ms);
  frames = 0;
  while (!mixer.atEnd())
    frames += static_cast<std::int64_t>(readFrames(mixer, 4800).size() / 2);
  EXPECT_EQ(frames, 5 * rateHz);
}

TEST_F(TrackMixing, RefusesNoFilesAndUnreadableOnes) {
  writeWav(path("good.wav"), 1, marker);
  QFile junk(path("junk.wav"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not audio at all, but not empty either");
  junk.close();
  const JoinedTrack::Piece good{path("good.wav"), 1s, 2};
  const JoinedTrack::Piece broken{path("junk.wav"), 1s, 2};
  EXPECT_FALSE(JoinedTrack::fromFiles({path("good.wav"), path("junk.wav")}));
  EXPECT_FALSE(JoinedTrack::fromFiles({}));

  EXPECT_THROW(TrackMixer({}, {}), AudioFileImportError);
  EXPECT_THROW(TrackMixer({JoinedTrack{}}, {}), AudioFileImportError);
  EXPECT_THROW(TrackMixer({JoinedTrack{{broken}}}, {}), AudioFileImportError);
  // A file that breaks later in its track fails the read that reaches it, not the
  // audio before it.
  TrackMixer mixer({JoinedTrack{{good, broken}}}, {});
  EXPECT_EQ(readFrames(mixer, rateHz / 2).size(), static_cast<std::size_t>(rateHz));
  std::vector<float> rest(static_cast<std::size_t>(rateHz) * 2);
  EXPECT_THROW((void)mixer.read(rest.data(), rateHz), AudioFileImportError);
}

} // namespace
} // namespace tov
