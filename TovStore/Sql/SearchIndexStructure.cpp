/*
 * Decodes an FTS5 structure record into levels of segments and works out from them which segments
 * the next merge will read. decode takes the numbers strictly in order and gives up with nullopt
 * at the first one that is absent or out of bounds. Those bounds let nextMerge walk and sum the
 * segments without checking their counts again.
 */
#include "TovStore/Sql/SearchIndexStructure.h"

#include <cstdint>
#include <numeric>
#include <utility>

namespace tov {

namespace {

// Reads the record's numbers in SQLite's variable-length form.
class Numbers {
public:
  explicit Numbers(QByteArrayView bytes) : m_bytes(bytes) {}

  // May step past the end; next then returns nullopt, so a record shorter than the skip is
  // refused.
  void skip(qsizetype count) { m_at += count; }
  // nullopt past the end of the record.
  [[nodiscard]] std::optional<std::uint64_t> next() {
    std::uint64_t value = 0;
    for (int byte = 0; byte < 9; ++byte) {
      if (m_at >= m_bytes.size())
        return std::nullopt;
      const auto bits = static_cast<std::uint8_t>(m_bytes[m_at++]);
      // The ninth byte carries eight bits.
      if (byte == 8)
        return (value << 8) | bits;
      // Seven bits a byte, the highest first; the top bit says another byte follows. 0x81 0x00
      // gives 1, then 1 * 128 + 0 = 128.
      value = (value << 7) | (bits & 0x7fU);
      if ((bits & 0x80U) == 0)
        return value;
    }
    return value;
  }

private:
  QByteArrayView m_bytes;
  qsizetype m_at = 0;
};

// Far beyond any real index: a record claiming more is not one.
constexpr std::uint64_t mostLevels = 4096;
constexpr std::uint64_t mostSegments = 1 << 20;
// Keeps a segment's page count, at most 2^30, within an int.
constexpr std::uint64_t mostPages = 1U << 30;

} // namespace

std::optional<SearchIndexStructure> SearchIndexStructure::decode(QByteArrayView record) {
  Numbers numbers(record);
  numbers.skip(4);  // the configuration cookie
  const auto levelCount = numbers.next();
  const auto segmentCount = numbers.next();
  const auto writeCounter = numbers.next();
  if (!levelCount || !segmentCount || !writeCounter || *levelCount > mostLevels)
    return std::nullopt;
  SearchIndexStructure structure;
  std::uint64_t segmentsSeen = 0;
  for (std::uint64_t index = 0; index < *levelCount; ++index) {
    const auto merging = numbers.next();
    const auto segments = numbers.next();
    // merging may not exceed the segments listed, as nextMerge sums that many from the front.
    if (!merging || !segments || *merging > *segments || *segments > mostSegments)
      return std::nullopt;
    Level level;
    level.merging = static_cast<int>(*merging);
    for (std::uint64_t segment = 0; segment < *segments; ++segment) {
      const auto id = numbers.next();
      const auto firstPage = numbers.next();
      const auto lastPage = numbers.next();
      // The order is tested first because the numbers are unsigned and the difference would wrap.
      // Both ends count: pages 5 to 9 are 5 pages.
      if (!id || !firstPage || !lastPage || *lastPage < *firstPage ||
          *lastPage - *firstPage >= mostPages)
        return std::nullopt;
      level.segments.push_back({.id = static_cast<qint64>(*id),
                                .pages = static_cast<int>(*lastPage - *firstPage + 1)});
    }
    segmentsSeen += *segments;
    structure.m_levels.push_back(std::move(level));
  }
  if (segmentsSeen != *segmentCount)
    return std::nullopt;
  return structure;
}

std::optional<SearchIndexStructure::Merge>
SearchIndexStructure::nextMerge(int minimumSegments) const {
  // FTS5's own choice.
  std::size_t best = 0;
  std::size_t bestSegments = 0;
  for (std::size_t index = 0; index < m_levels.size(); ++index) {
    const Level& level = m_levels[index];
    if (level.merging > 0) {
      // Strictly more, so a lower level with as many segments keeps its place. With 3 and 5
      // segments below a level merging 4, the level of 5 wins; a level merging 6 would win itself.
      if (std::cmp_greater(level.merging, bestSegments)) {
        best = index;
        bestSegments = static_cast<std::size_t>(level.merging);
      }
      break;
    }
    if (level.segments.size() > bestSegments) {
      best = index;
      bestSegments = level.segments.size();
    }
  }
  // The minimum holds only for a new merge; one already under way goes on with fewer inputs.
  if (m_levels.empty() ||
      (std::cmp_less(bestSegments, minimumSegments) && m_levels[best].merging == 0))
    return std::nullopt;
  const Level& level = m_levels[best];
  const auto inputs = level.segments.begin() + static_cast<std::ptrdiff_t>(bestSegments);
  return Merge{.level = best,
               .segments = static_cast<int>(bestSegments),
               // Summed wide: a damaged record may name a million segments of a billion pages.
               .pages = std::accumulate(level.segments.begin(), inputs, qint64{0},
                                        [](qint64 sum, const Segment& segment) {
                                          return sum + segment.pages;
                                        })};
}

} // namespace tov
