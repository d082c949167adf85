// The meeting player over real track files; the output suite plays into the test sound
// server and records its speakers' monitor.

#include "TovAudio/FullTrackRecovery.h"
#include "TovEngine/MeetingPlayer.h"
#include "TovEngine/PlaybackAudioSessionPort.h"
#include "TovCore/Support/Error.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/PulseTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/TovAudio/AudioTestSupport.h"
#include "tests/TovEngine/ScriptedPlaybackPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

constexpr double captureRateHz = 48000;

class PlayerTest : public ::testing::Test {
protected:
  PlayerTest() {
    QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
    QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    QSettings().clear();
  }

  // A stereo 48 kHz WAV made by sox: `synth` arguments, e.g. {"3", "sine", "440"}.
  QString makeWav(const QString& name, const QStringList& synth) {
    const QString path = m_dir.filePath(name);
    QProcess sox;
    sox.start(QStringLiteral("sox"), QStringList{QStringLiteral("-n"), QStringLiteral("-r"),
                                                 QStringLiteral("48000"), QStringLiteral("-c"),
                                                 QStringLiteral("2"), path, QStringLiteral("synth")} +
                                         synth + QStringList{QStringLiteral("vol"), QStringLiteral("0.3")});
    EXPECT_TRUE(sox.waitForFinished(30000));
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    return path;
  }
  QString junkFile() {
    const QString path = m_dir.filePath(QStringLiteral("junk.caf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio, though not empty");
    return path;
  }

  QTemporaryDir m_dir;
};

using MeetingPlayerState = PlayerTest;

// A load as a task with a value, for startTask().
QCoro::Task<bool> loading(MeetingPlayer& player, QStringList files) {
  co_await player.load(std::move(files));
  co_return true;
}

TEST_F(MeetingPlayerState, TheStoredRateIsSnappedAndOneWithoutAUsableOne) {
  struct Case {
    const char* name;
    std::optional<float> stored;
    float expected;
  };
  const Case cases[] = {{"none", std::nullopt, 1.0f}, {"zero", 0.0f, 1.0f},     {"negative", -1.5f, 1.0f},
                        {"1.1", 1.1f, 1.0f},          {"tie 1.125", 1.125f, 1.0f}, {"3", 3.0f, 2.0f},
                        {"1.5", 1.5f, 1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSettings().clear();
    if (c.stored)
      QSettings().setValue(playbackRateSettingsKey(), *c.stored);
    EXPECT_EQ(MeetingPlayer().rate(), c.expected);
    // Reading writes nothing back.
    EXPECT_EQ(QSettings().contains(playbackRateSettingsKey()), c.stored.has_value());
  }
}

TEST_F(MeetingPlayerState, SetRateSnapsAndStores) {
  MeetingPlayer player;
  player.setRate(1.3f);
  EXPECT_EQ(player.rate(), 1.25f);
  EXPECT_EQ(QSettings().value(playbackRateSettingsKey()).toFloat(), 1.25f);
  EXPECT_EQ(MeetingPlayer().rate(), 1.25f);
}

// Nothing to open, or nothing readable, shows the failure; a reset or a newer load during a
// load drops its outcome, the failure too.
TEST_F(MeetingPlayerState, LoadFailuresAndStaleLoads) {
  MeetingPlayer player;
  runToEnd(player.load({}));
  EXPECT_FALSE(player.isReady());
  EXPECT_EQ(player.errorText(), QStringLiteral("录音文件无法打开"));

  runToEnd(player.load({junkFile()}));
  EXPECT_EQ(player.errorText(), QStringLiteral("录音文件无法打开"));

  auto stale = startTask(loading(player, {junkFile()}));
  player.reset();
  processEventsUntil([&] { return stale->ended; });
  EXPECT_FALSE(player.isReady());
  EXPECT_EQ(player.errorText(), QString());

  const QString track = makeWav(QStringLiteral("t.wav"), {QStringLiteral("2.5"), QStringLiteral("sine"), QStringLiteral("440")});
  auto older = startTask(loading(player, {junkFile()}));
  runToEnd(player.load({track}));
  processEventsUntil([&] { return older->ended; });
  EXPECT_TRUE(player.isReady());
  EXPECT_EQ(player.errorText(), QString());
  EXPECT_EQ(player.durationMs(), 2500);
  EXPECT_EQ(player.positionMs(), 0);
  EXPECT_FALSE(player.isPlaying());
}

// The files open as the meeting's audio assets: a file with no readable audio is passed
// over, and a track left unfinished plays its sealed segments end to end.
TEST_F(MeetingPlayerState, LoadsTheTracksAsAssets) {
  const QString good = makeWav(QStringLiteral("system.wav"), {QStringLiteral("2.5"), QStringLiteral("sine"), QStringLiteral("1000")});
  const QString unfinished = m_dir.filePath(QStringLiteral("mic.caf"));
  QFile header(unfinished);
  ASSERT_TRUE(header.open(QIODevice::WriteOnly));
  header.write(QByteArray(4096, '\0'));
  header.close();
  const QString segments = FullTrackRecovery::segmentFolder(unfinished);
  ASSERT_TRUE(QDir().mkpath(segments));
  for (int i = 1; i <= 3; ++i)
    writeAacFile(segments + QStringLiteral("/%1.caf").arg(i, 8, 10, QLatin1Char('0')),
                 {.sampleRateHz = captureRateHz, .channelCount = 1},
                 10 * static_cast<std::int64_t>(captureRateHz));

  struct Case {
    const char* name;
    QStringList files;
    std::int64_t durationMs;
  };
  const Case cases[] = {
      {"a broken file beside a good one", {junkFile(), good}, 2500},
      {"an unfinished track beside a good one", {unfinished, good}, 30000},
  };
  MeetingPlayer player;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runToEnd(player.load(c.files));
    EXPECT_TRUE(player.isReady());
    EXPECT_EQ(player.errorText(), QString());
    EXPECT_EQ(player.durationMs(), c.durationMs);
    player.seek(c.durationMs - 1000);
    EXPECT_EQ(player.positionMs(), c.durationMs - 1000);
  }
}

// Seeks clamp and show the target at once; play, seek and toggle do nothing unloaded.
TEST_F(MeetingPlayerState, SeeksClampAndNeedLoadedAudio) {
  MeetingPlayer player;
  player.seek(1000);
  player.play();
  player.togglePlayback();
  EXPECT_EQ(player.positionMs(), 0);
  EXPECT_FALSE(player.isPlaying());

  runToEnd(player.load({makeWav(QStringLiteral("t.wav"), {QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("440")})}));
  const struct {
    std::int64_t requested;
    std::int64_t expected;
  } cases[] = {{-5, 0}, {45000, 45000}, {90000, 60000}, {59999, 59999}};
  for (const auto& c : cases) {
    player.seek(c.requested);
    EXPECT_EQ(player.positionMs(), c.expected) << c.requested;
  }
}

// A failing activation leaves the player paused with the reason; a later play clears it.
TEST_F(MeetingPlayerState, AFailingAudioSessionIsShown) {
  auto port = std::make_shared<ScriptedPort>();
  MeetingPlayer player(port);
  runToEnd(player.load({makeWav(QStringLiteral("t.wav"), {QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("440")})}));
  port->failing = true;
  player.play();
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.errorText(), QStringLiteral("无法开始回放：音频会话被占用"));
  port->failing = false;
  player.play();
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(player.errorText(), QString());
  player.pause();
  EXPECT_EQ(port->activations, 1);
  EXPECT_EQ(port->deactivations, 1);
}

// What the speakers play once `play` has run (interleaved stereo at captureRateHz), recorded
// until `enough` holds for it. The recording is running before the play, and its length is
// counted in audio, not on the clock, since the server may run behind the clock when the
// machine is busy.
std::vector<float> recordSpeakersUntil(const std::function<void()>& play,
                                       const std::function<bool(const std::vector<float>&)>& enough) {
  QProcess parec;
  parec.start(QStringLiteral("parec"),
              {QStringLiteral("--device=colloquay_speakers.monitor"), QStringLiteral("--format=float32le"),
               QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--raw"),
               QStringLiteral("--latency-msec=50")});
  EXPECT_TRUE(parec.waitForStarted());
  processEventsUntil([&] { return parec.bytesAvailable() > 0; });
  parec.readAllStandardOutput();  // what came before the play
  play();
  QByteArray bytes;
  std::vector<float> samples;
  processEventsUntil([&] {
    bytes += parec.readAllStandardOutput();
    samples.resize(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return enough(samples);
  });
  parec.kill();
  parec.waitForFinished();
  return samples;
}

// The frames from the first sound on, `seconds` of them (fewer when the recording ends).
std::vector<float> fromFirstSound(const std::vector<float>& interleaved, double seconds) {
  const auto first = std::find_if(interleaved.begin(), interleaved.end(),
                                  [](float sample) { return std::fabs(sample) > 0.01f; });
  const auto frames = static_cast<std::ptrdiff_t>(seconds * captureRateHz);
  const std::ptrdiff_t start = (first - interleaved.begin()) / 2 * 2;
  const std::ptrdiff_t end =
      std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(interleaved.size()), start + frames * 2);
  return {interleaved.begin() + start, interleaved.begin() + end};
}

// `seconds` of what the speakers play from the first sound after `play` on, however long a
// busy machine takes to start the output.
std::vector<float> firstSoundOfSpeakers(const std::function<void()>& play, double seconds) {
  const auto wanted = static_cast<std::size_t>(seconds * captureRateHz) * 2;
  return fromFirstSound(recordSpeakersUntil(play,
                                            [&](const std::vector<float>& heard) {
                                              return fromFirstSound(heard, seconds).size() >= wanted;
                                            }),
                        seconds);
}

double power(const std::vector<float>& interleaved, double hz) {
  return test::tonePower(interleaved, 2, captureRateHz, hz);
}

using MeetingPlayerOutput = PlayerTest;

TEST_F(MeetingPlayerOutput, PlaysBothTracksMixed) {
  REQUIRE_SERVICE(Service::pulseAudio);
  MeetingPlayer player;
  runToEnd(player.load({makeWav(QStringLiteral("mic.wav"), {QStringLiteral("10"), QStringLiteral("sine"), QStringLiteral("440")}),
                        makeWav(QStringLiteral("system.wav"), {QStringLiteral("10"), QStringLiteral("sine"), QStringLiteral("1000")})}));
  ASSERT_TRUE(player.isReady());
  const std::vector<float> heard = firstSoundOfSpeakers([&] { player.play(); }, 3);
  EXPECT_GT(power(heard, 440), 100 * power(heard, 660));
  EXPECT_GT(power(heard, 1000), 100 * power(heard, 660));
  EXPECT_TRUE(player.isPlaying());
  EXPECT_GT(player.positionMs(), 0);
}

// At 1.5 the tone keeps its 440 Hz (a plain speed-up would make it 660 Hz).
TEST_F(MeetingPlayerOutput, AFasterRateKeepsThePitch) {
  REQUIRE_SERVICE(Service::pulseAudio);
  MeetingPlayer player;
  runToEnd(player.load({makeWav(QStringLiteral("mic.wav"), {QStringLiteral("10"), QStringLiteral("sine"), QStringLiteral("440")})}));
  player.setRate(1.5f);
  const std::vector<float> heard = firstSoundOfSpeakers([&] { player.play(); }, 3);
  EXPECT_GT(power(heard, 440), 100 * power(heard, 660));
  EXPECT_EQ(player.rate(), 1.5f);
}

// A seek lands on its target and plays on from there.
TEST_F(MeetingPlayerOutput, PlaysOnFromASeek) {
  REQUIRE_SERVICE(Service::pulseAudio);
  MeetingPlayer player;
  runToEnd(player.load({makeWav(QStringLiteral("mic.wav"), {QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("440")})}));
  player.seek(45000);
  EXPECT_EQ(player.positionMs(), 45000);
  const auto started = std::chrono::steady_clock::now();
  player.play();
  QList<std::int64_t> ticks;
  QObject::connect(&player, &MeetingPlayer::positionMsChanged, [&] { ticks.append(player.positionMs()); });
  processEventsUntil([&] { return ticks.size() >= 3; });
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  // Every tick lies between the target and the target plus the time spent since (and the
  // output buffered ahead).
  for (const std::int64_t tick : ticks) {
    EXPECT_GT(tick, 45000);
    EXPECT_LE(tick, 45000 + elapsed.count() + 150);
  }
}

// Every play after a pause is heard, and from where the player stands: after a seek made
// while paused, the very first sound already comes from the new place (440 Hz before
// 30 s, 1000 Hz after), with nothing of the old place left over.
TEST_F(MeetingPlayerOutput, EveryPlayAfterAPauseIsHeardFromItsPosition) {
  REQUIRE_SERVICE(Service::pulseAudio);
  const QString low = makeWav(QStringLiteral("low.wav"), {QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440")});
  const QString high = makeWav(QStringLiteral("high.wav"), {QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("1000")});
  const QString track = m_dir.filePath(QStringLiteral("mic.wav"));
  QProcess sox;
  sox.start(QStringLiteral("sox"), {low, high, track});
  ASSERT_TRUE(sox.waitForFinished(30000));
  ASSERT_EQ(sox.exitCode(), 0);
  MeetingPlayer player;
  runToEnd(player.load({track}));
  ASSERT_TRUE(player.isReady());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const bool later = round % 2 == 1;
    if (later)
      player.seek(40000 + round * 1000);
    const std::vector<float> heard = firstSoundOfSpeakers([&] { player.play(); }, 0.04);
    const double wanted = power(heard, later ? 1000 : 440);
    const double other = power(heard, later ? 440 : 1000);
    EXPECT_GT(wanted, 10 * other);
    player.pause();
    if (later)
      player.seek(round * 1000);
  }
}

// The end leaves the position at the duration and the player paused; the next play starts
// at 0. A play within 50 ms of the end starts again too; 51 ms before it does not.
TEST_F(MeetingPlayerOutput, TheEndRewindsTheNextPlay) {
  REQUIRE_SERVICE(Service::pulseAudio);
  auto port = std::make_shared<ScriptedPort>();
  MeetingPlayer player(port);
  runToEnd(player.load({makeWav(QStringLiteral("mic.wav"), {QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")})}));
  player.play();
  processEventsUntil([&] { return !player.isPlaying(); });
  EXPECT_EQ(player.positionMs(), player.durationMs());
  EXPECT_EQ(port->deactivations, 1);
  player.play();
  EXPECT_EQ(player.positionMs(), 0);
  player.pause();

  player.seek(player.durationMs() - 50);
  player.play();
  EXPECT_EQ(player.positionMs(), 0);
  player.pause();
  player.seek(player.durationMs() - 51);
  player.play();
  EXPECT_EQ(player.positionMs(), player.durationMs() - 51);
  player.pause();
}

} // namespace
} // namespace tov
