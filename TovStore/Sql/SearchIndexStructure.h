#pragma once

// Internal to TovStore: the levels and segments of an FTS5 index, as its structure record
// (row 10 of the index's "_data" table) lists them, read to foresee how much the index's
// next 'merge' command will read. A merge command finishes the term it is on however many
// pages it was given, so its length follows the size of the segments it merges: tens of
// milliseconds once they hold most of the index.

#include <QByteArrayView>
#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

namespace tov {

class SearchIndexStructure {
public:
  // The record's id in the "_data" table.
  static constexpr int recordID = 10;

  // nullopt when `record` is not a structure record this code knows.
  [[nodiscard]] static std::optional<SearchIndexStructure> decode(QByteArrayView record);

  // The segments the next 'merge' command starts on.
  struct Merge {
    std::size_t level = 0;  // in levels()
    int segments = 0;       // the level's first ones
    qint64 pages = 0;       // their leaf pages not yet merged
  };
  // What the next 'merge' command of an index whose merges take at least
  // `minimumSegments` segments ('usermerge') starts on: a merge under way on the lowest
  // level that has one, unless a level below it holds more segments; otherwise the level
  // with the most segments, the lowest of equals. nullopt when there is nothing to merge.
  [[nodiscard]] std::optional<Merge> nextMerge(int minimumSegments) const;

  struct Segment {
    qint64 id = 0;
    int pages = 0;  // leaf pages not yet merged
  };
  struct Level {
    int merging = 0;  // the first segments, being merged into the last one of the level above
    std::vector<Segment> segments;
  };
  // From the lowest level (the newest, smallest segments) up; the oldest segment of a level
  // first.
  [[nodiscard]] const std::vector<Level>& levels() const { return m_levels; }

private:
  std::vector<Level> m_levels;
};

} // namespace tov
