#pragma once

namespace tov {

struct ProviderCapabilities;

// Chooses how long the recorded and imported audio chunks are, so that every chunk can be
// uploaded to the chosen speech-to-text service.
struct ChunkPlanner {
  static constexpr double preferredDuration = 30.0;  // seconds

  // Seconds: the smallest of `preferred`, the service's maxChunkDuration and 95 % of its
  // upload limit in the preferred format, but at least 1. The result is always finite: a
  // format of 0 bytes per second sets no upload limit, and a term that is not a number, or
  // infinite, sets no limit either; with no limit left the preferred duration is used.
  [[nodiscard]] static double chunkDuration(const ProviderCapabilities& capabilities,
                                            double preferred);
};

} // namespace tov
