#include "TovCore/Meeting/ChunkPlanner.h"

#include "TovCore/LLM/ProviderModel.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tov {

namespace {

constexpr double shortestChunk = 1.0;  // seconds, as every term below
constexpr double uploadShare = 0.95;

// A term that is NaN or infinite limits nothing.
void limitBy(std::optional<double>& shortest, double term) {
  if (!std::isfinite(term))
    return;
  shortest = shortest ? std::min(*shortest, term) : term;
}

} // namespace

std::chrono::duration<double> ChunkPlanner::chunkDuration(
    const ProviderCapabilities& capabilities, std::chrono::duration<double> preferred) {
  std::optional<double> shortest;
  // Under 8 bits per sample the format counts 0 bytes per second, which sets no limit. A
  // negative rate, channel count or bit depth still limits: its negative term gives the
  // shortest chunk rather than no limit at all.
  const double bytesPerSecond = capabilities.preferredFormat.bytesPerSecond();
  if (bytesPerSecond != 0)
    limitBy(shortest,
            static_cast<double>(capabilities.maxUploadBytes) * uploadShare / bytesPerSecond);
  limitBy(shortest, capabilities.maxChunkDuration.count());
  limitBy(shortest, preferred.count());
  return std::chrono::duration<double>{
      std::max(shortestChunk, shortest.value_or(preferredDuration.count()))};
}

} // namespace tov
