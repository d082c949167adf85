#pragma once

#include <chrono>

namespace tov {

struct ProviderCapabilities;

// Chooses how long the recorded and imported audio chunks are, so that every chunk can be
// uploaded to the chosen speech-to-text service.
struct ChunkPlanner {
  static constexpr std::chrono::duration<double> preferredDuration{30.0};

  // The smallest of `preferred`, the service's maxChunkDuration and 95 % of its
  // upload limit in the preferred format, but at least 1 s. The result is always finite: a
  // format of 0 bytes per second sets no upload limit, and a term that is not a number, or
  // infinite, sets no limit either; with no limit left the preferred duration is used. A
  // negative bytes per second (a negative rate, channel count or bit depth) gives 1 s.
  [[nodiscard]] static std::chrono::duration<double> chunkDuration(
      const ProviderCapabilities& capabilities, std::chrono::duration<double> preferred);
};

} // namespace tov
