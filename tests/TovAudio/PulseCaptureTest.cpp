// A record stream on a new output's monitor, beside a sound server of the test's own: the
// server's null sink makes two seconds of its sound ahead while nobody asks for less, and once
// the stream asks for less it holds back whatever is played into it until those have played.
#include "TovAudio/Capture/PulseCapture.h"
#include "support/PulseTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tov::test {
namespace {

using namespace std::chrono_literals;

// How much sound the output `sink` has made beyond the latency its streams ask of it: what a
// sound played into it now waits before it comes out, beyond that latency. None when the
// server does not say.
std::optional<double> heldBackSeconds(const QString& sink) {
  QString sinks;
  if (!runPactl({QStringLiteral("list"), QStringLiteral("sinks")}, sinks))
    return std::nullopt;
  bool inSink = false;
  for (const QString& line : sinks.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1String("Name: ")))
      inSink = trimmed == QLatin1String("Name: ") + sink;
    // "Latency: 1664102 usec, configured 85328 usec"
    if (inSink && trimmed.startsWith(QLatin1String("Latency: "))) {
      const QStringList words = trimmed.split(QLatin1Char(' '));
      if (words.size() >= 5)
        return (words[1].toDouble() - words[4].toDouble()) / 1e6;
    }
  }
  return std::nullopt;
}

std::unique_ptr<PulseRecordStream> monitorStream(const QString& sink) {
  auto stream = std::make_unique<PulseRecordStream>(
      PulseServer::acquire(),
      PulseRecordStream::Options{.sourceName = sink + QStringLiteral(".monitor"),
                                 .sampleRateHz = 44100,
                                 .channelCount = 2,
                                 .fragmentFrames = 4096},
      [](const float*, std::size_t, std::chrono::steady_clock::time_point) {}, [](PulseChange) {});
  stream->start();
  return stream;
}

struct HeldOutputRow {
  const char* name;
  // A player plays silence into the new output before the stream starts.
  bool playedInto;
  // Another stream records the new output's monitor before this one (and set it going at its
  // latency).
  bool recordedBefore;
  // What the stream should do, and whether the output then still holds its sound back.
  bool restarted;
  bool stillHeldBack;
};

void PrintTo(const HeldOutputRow& row, std::ostream* out) {
  *out << row.name;
}

class HeldOutput : public testing::TestWithParam<HeldOutputRow> {};

TEST_P(HeldOutput, IsStartedAgainOnlyWhenNothingPlaysIntoIt) {
  REQUIRE_SERVICE(Service::pulseAudio);
  const HeldOutputRow row = GetParam();
  PrivateSoundServer server;
  ASSERT_EQ(server.start(), QString());
  // Plugged in just now: its first two seconds are made ahead.
  const QString output = QStringLiteral("colloquay_new_output");
  pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + output});

  std::optional<Playback> player;
  if (row.playedInto) {
    player.emplace(std::vector<SoundStretch>{{10.0, false}}, output);
    ASSERT_EQ(player->problem(), QString());
  }
  std::unique_ptr<PulseRecordStream> before;
  if (row.recordedBefore) {
    before = monitorStream(output);
    ASSERT_TRUE(before->restartHeldOutput());
  }

  const std::unique_ptr<PulseRecordStream> stream = monitorStream(output);
  if (row.playedInto) {
    // Else the row would show nothing: the output holds back what the player sends it.
    const std::optional<double> held = heldBackSeconds(output);
    ASSERT_TRUE(held.has_value());
    ASSERT_GT(*held, 0.2);
  }
  EXPECT_EQ(stream->restartHeldOutput(), row.restarted);
  const std::optional<double> held = heldBackSeconds(output);
  ASSERT_TRUE(held.has_value());
  if (row.stillHeldBack)
    EXPECT_GT(*held, 0.2);
  else
    EXPECT_LE(*held, 0.02) << "a sound played into the output now comes out " << *held << " s late";
}

INSTANTIATE_TEST_SUITE_P(
    PulseRecordStream, HeldOutput,
    testing::Values(HeldOutputRow{"aNewOutputNothingPlaysInto", false, false, true, false},
                    // Suspending it would cut into what it plays.
                    HeldOutputRow{"aNewOutputSomethingPlaysInto", true, false, false, true},
                    HeldOutputRow{"anOutputAnotherStreamSetGoing", false, true, false, false}),
    [](const testing::TestParamInfo<HeldOutputRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tov::test
