#include "TovAudio/AudioCapture.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

// Interruptions must all reach the engine, however far it lags behind.
TEST(AudioCapture, InterruptionStreamKeepsEveryValue) {
  AudioCapture::InterruptionStream stream;
  for (int i = 0; i < 1000; ++i)
    stream.push(CaptureInterruption::configurationUnavailable);
  stream.finish();
  int received = 0;
  while (stream.tryNext())
    ++received;
  EXPECT_EQ(received, 1000);
}

} // namespace
} // namespace tov
