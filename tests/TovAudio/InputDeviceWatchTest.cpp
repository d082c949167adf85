#include "support/PulseTestSupport.h"

#include "TovAudio/InputDeviceWatch.h"
#include "support/AsyncTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tov::test {

namespace {

using namespace std::chrono_literals;

// Makes the other of the private server's two sources the default input.
void switchDefaultInput(bool& onMicrophone) {
  onMicrophone = !onMicrophone;
  QString output;
  (void)runPactl({QStringLiteral("set-default-source"),
                  onMicrophone ? QStringLiteral("colloquay_test_mic")
                               : QStringLiteral("colloquay_private_speakers.monitor")},
                 output);
}

} // namespace

// The watch tells of a new default input, of the server's loss, of its return, and of a new
// default input on the server that came back.
TEST(InputDeviceWatch, FollowsTheSoundServerThroughARestart) {
  REQUIRE_SERVICE(Service::pulseAudio);
  PrivateSoundServer server;
  ASSERT_EQ(server.start(), QString());
  TestMicrophone microphone;
  InputDeviceWatch watch;
  int changes = 0;
  QObject::connect(&watch, &InputDeviceWatch::inputChanged, [&] { ++changes; });
  bool onMicrophone = true;
  // Until the watch has connected, a switch goes unnoticed: switch until one is told.
  ASSERT_TRUE(eventually([&] {
    switchDefaultInput(onMicrophone);
    return changes > 0;
  }, 20s));

  int before = changes;
  server.kill();
  ASSERT_TRUE(eventually([&] { return changes > before; }, 20s)) << "the loss was not told";
  before = changes;
  ASSERT_EQ(server.start(), QString());
  microphone.load();
  ASSERT_TRUE(eventually([&] { return changes > before; }, 30s)) << "the return was not told";
  before = changes;
  EXPECT_TRUE(eventually([&] {
    switchDefaultInput(onMicrophone);
    return changes > before;
  }, 20s)) << "a new default input on the new server was not told";
}

} // namespace tov::test
