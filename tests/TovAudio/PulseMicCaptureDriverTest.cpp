#include "support/PulseTestSupport.h"

#include "TovAudio/Capture/PulseMicCaptureDriver.h"
#include "support/AsyncTestSupport.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace tov::test {

namespace {

using namespace std::chrono_literals;

// Switches the default input away and back, each time waiting a little for the server's
// notice (a flip faster than that is no change by the time the server is asked).
void switchDefaultSource() {
  pactl({QStringLiteral("set-default-source"), QStringLiteral("colloquay_speakers.monitor")});
  runFor(300ms);
  pactl({QStringLiteral("set-default-source"), QStringLiteral("colloquay_mic")});
  runFor(300ms);
}

} // namespace

// Changes of the default input reach the newest handler only; they keep reaching it after
// a rebuild; after stopObserving and a rebuild nothing is registered any more.
TEST(PulseMicCaptureDriver, DeliversChangesToTheNewestHandlerAcrossRebuilds) {
  REQUIRE_SERVICE(Service::pulseAudio);
  PulseMicCaptureDriver driver;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  driver.observeConfigurationChanges([&] { ++first; });
  driver.observeConfigurationChanges([&] { ++second; });
  switchDefaultSource();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 2);

  driver.rebuildEngine();
  const int beforeRebuiltChange = second;
  switchDefaultSource();
  EXPECT_EQ(second, beforeRebuiltChange + 2);

  driver.stopObserving();
  driver.rebuildEngine();
  const int afterStop = second;
  switchDefaultSource();
  EXPECT_EQ(second, afterStop);
  EXPECT_EQ(first, 0);
}

// The input's format is the microphone's own (16 kHz mono for the script's pipe source);
// a monitor of an output is no microphone; removing a tap that was never installed does
// nothing.
TEST(PulseMicCaptureDriver, ReportsTheDefaultInputsFormat) {
  REQUIRE_SERVICE(Service::pulseAudio);
  PulseMicCaptureDriver driver;
  driver.removeTap();
  const AudioFormat expected{.sampleRateHz = 16000, .channelCount = 1};
  EXPECT_EQ(driver.inputFormat(), expected);
  EXPECT_EQ(driver.outputFormat(), expected);
  pactl({QStringLiteral("set-default-source"), QStringLiteral("colloquay_speakers.monitor")});
  EXPECT_EQ(driver.inputFormat(), AudioFormat{});
  pactl({QStringLiteral("set-default-source"), QStringLiteral("colloquay_mic")});
}

} // namespace tov::test
