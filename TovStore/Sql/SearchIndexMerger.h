#pragma once

// Internal to TovStore: the upkeep of a file database's full-text indexes. Each commit that
// writes to a full-text table adds a segment to its index, and the segments must be merged
// for searches to stay quick. SQLite's own merging ran inside whichever write added a
// segment, for up to hundreds of milliseconds while other writers waited; the schema turns
// it off. Instead this thread merges each changed index in short writes of its own, queued
// for the writer behind the writes already waiting (a write asked for just after may still
// go first), until no level of the index has enough segments to merge.
// The schema's crisis limit still merges inside a write should this thread fall far behind.

#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tov {

class SearchIndexMerger {
public:
  // `mergeStep(table)` runs one short merging write on the full-text table `table` and
  // returns whether work remains. The `due` tables are merged first, to tidy what earlier
  // runs left.
  SearchIndexMerger(std::function<bool(const QString&)> mergeStep, QStringList due);
  // Blocks until a step in progress has ended.
  ~SearchIndexMerger();
  SearchIndexMerger(const SearchIndexMerger&) = delete;
  SearchIndexMerger& operator=(const SearchIndexMerger&) = delete;

  // After a commit: those of `changedTables` (lower-case names) that are full-text tables
  // become due. Any thread; never blocks on a step.
  void noteChanged(const QSet<QString>& changedTables);

private:
  void run();

  std::function<bool(const QString&)> m_mergeStep;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  QStringList m_due;        // in turn, each once; under m_mutex
  bool m_stopping = false;  // under m_mutex
  std::thread m_thread;     // last: starts once everything above exists
};

} // namespace tov
