/*
 * Pins the length of an audio chunk: the smallest of the preferred duration, the service's
 * duration limit and the time that fits into 95 % of the upload limit, raised to at least one
 * second. Odd capability values must still give a finite, usable length.
 */
#include "TovCore/Meeting/ChunkPlanner.h"

#include "TovCore/LLM/ProviderModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tov;

TEST(ChunkPlanner, ChunkFitsServiceLimitsAndStaysFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const AudioFormatSpec speech = AudioFormatSpec::speech16kMono;
  struct Case {
    const char* name;
    double maxChunkDuration;
    std::int64_t maxUploadBytes;
    AudioFormatSpec format;
    double preferred;
    double expected;
  };
  // Bytes per second are rate × channels × whole bytes per sample: 16000 × 1 × 2 = 32000, so
  // 100000 bytes allow 95000 / 32000 = 2.96875 s. Bits are divided by 8 as integers, so 4, 7 and
  // -7 give 0 bytes, and a byte rate of 0 or not a number sets no upload limit. A negative byte
  // rate gives a limit below zero, which the floor lifts to 1. The floor also beats a service
  // limit of 0.5 s. When no limit is finite, the default of 30 s applies.
  const Case cases[] = {
      {"25 MB at 16 kHz mono gives the preferred 30 s", 600, 26214400, speech, 30, 30},
      {"upload limit shortens the chunk", 600, 100000, speech, 30, 2.96875},
      {"stereo 44.1 kHz against 25 MB", 600, 26214400, {44100, 2, 16}, 600,
       26214400 * 0.95 / 176400},
      {"service duration limit", 20, 26214400, speech, 30, 20},
      {"never under one second", 0.5, 26214400, speech, 30, 1},
      {"shorter preference wins", 600, 26214400, speech, 10, 10},
      {"upload limit 0 gives the shortest chunk", 600, 0, speech, 30, 1},
      {"negative upload limit gives the shortest chunk", 600, -5, speech, 30, 1},
      {"0 bytes per second sets no upload limit", 600, 26214400, {16000, 1, 0}, 30, 30},
      {"under 8 bits per sample sets no upload limit", 600, 26214400, {16000, 1, 4}, 30, 30},
      {"upload limit 0 and 0 bytes per second", 600, 0, {16000, 1, 7}, 30, 30},
      {"zero sample rate", 600, 0, {0, 1, 16}, 30, 30},
      {"no channels", 45, 26214400, {16000, 0, 16}, 60, 45},
      {"rate not a number", 600, 26214400, {nan, 1, 16}, 30, 30},
      {"negative sample rate", 600, 26214400, {-16000, 1, 16}, 30, 1},
      {"negative infinite rate", 600, 26214400, {-inf, 1, 16}, 30, 1},
      {"negative bit depth", 600, 26214400, {16000, 1, -16}, 30, 1},
      {"bit depth over -8 counts 0 bytes", 600, 26214400, {16000, 1, -7}, 30, 30},
      {"negative channel count", 600, 26214400, {16000, -1, 16}, 30, 1},
      {"negative rate and upload limit 0", 600, 0, {-16000, 1, 16}, 30, 1},
      {"two negatives make a real format", 600, 100000, {-16000, -1, 16}, 30, 2.96875},
      {"infinite rate", 600, 26214400, {inf, 1, 16}, 30, 1},
      {"no duration limit", inf, 26214400, speech, 30, 30},
      {"duration limit not a number", nan, 26214400, speech, 30, 30},
      {"nothing limits: the preferred duration", inf, 0, {16000, 1, 0}, inf, 30},
      {"preference not a number", nan, 100000, speech, nan, 2.96875},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderCapabilities capabilities;
    capabilities.maxChunkDuration = std::chrono::duration<double>(c.maxChunkDuration);
    capabilities.maxUploadBytes = c.maxUploadBytes;
    capabilities.preferredFormat = c.format;
    const double seconds =
        ChunkPlanner::chunkDuration(capabilities, std::chrono::duration<double>(c.preferred))
            .count();
    // Checked apart from the exact value, so that each case also states the two guarantees callers
    // can build on.
    EXPECT_TRUE(std::isfinite(seconds));
    EXPECT_GE(seconds, 1.0);
    EXPECT_DOUBLE_EQ(seconds, c.expected);
  }
  EXPECT_EQ(ChunkPlanner::preferredDuration, std::chrono::seconds(30));
}
