#pragma once

// Internal to TovStore: the upkeep of a file database's full-text indexes. Each commit that
// writes to a full-text table adds a segment to its index, and the segments must be merged
// for searches to stay quick. SQLite's own merging ran inside whichever write added a
// segment, for up to hundreds of milliseconds while other writers waited; the schema turns
// it off. Instead this thread merges each changed index in short writes of its own, queued
// for the writer behind the writes already waiting (a write asked for just after may still
// go first), until no level of the index has enough segments to merge.
// The schema's crisis limit still merges inside a write should this thread fall far behind.
// A merge of the large segments holds the writer for tens of milliseconds per command (a
// command finishes its term), so while other writes come it waits until they pause for
// quietFor: the merges below it take their turns meanwhile.

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tov {

// Which merges one step may run.
enum class MergeScope {
  smallOnly,  // other writes come: none whose segments hold the index's bulk
  any,        // the writer has been quiet for a while
};

// What one step left to do.
enum class MergeProgress {
  done,
  more,
  waitsForQuiet,  // the next merge is a large one and the scope was smallOnly
};

class SearchIndexMerger {
public:
  // `mergeStep(table, scope)` runs one short merging write on the full-text table `table`
  // and tells what remains. The `due` tables are merged first, to tidy what earlier runs
  // left.
  SearchIndexMerger(std::function<MergeProgress(const QString&, MergeScope)> mergeStep,
                    QStringList due);
  // Blocks until a step in progress has ended.
  ~SearchIndexMerger();
  SearchIndexMerger(const SearchIndexMerger&) = delete;
  SearchIndexMerger& operator=(const SearchIndexMerger&) = delete;

  // After a commit: those of `changedTables` (lower-case names) that are full-text tables
  // become due. Any thread; never blocks on a step.
  void noteChanged(const QSet<QString>& changedTables);

  // How long the writer must have had no other commit before large merges run.
  static constexpr std::chrono::milliseconds quietFor{1000};

private:
  using Clock = std::chrono::steady_clock;

  void run();

  std::function<MergeProgress(const QString&, MergeScope)> m_mergeStep;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Under m_mutex: tables in turn, each once; tables whose next merge waits for a quiet
  // writer (due again at their next commit, which may put a smaller merge first).
  QStringList m_due;
  QSet<QString> m_waiting;
  Clock::time_point m_lastCommit;  // under m_mutex
  bool m_stopping = false;         // under m_mutex
  std::thread m_thread;            // last: starts once everything above exists
};

} // namespace tov
