/*
 * Runs merge steps for full-text indexes on a thread of its own, one table after another.
 * noteChanged moves a commit's tables to m_due and wakes the thread; run takes the first, steps it
 * without holding m_mutex, and by the result drops it, sends it to the back or parks it in
 * m_waiting. Parked tables become due again once no commit has come for quietFor.
 */
#include "TovStore/Sql/SearchIndexMerger.h"

#include "TovStore/Database/SearchIndex.h"

namespace tov {

SearchIndexMerger::SearchIndexMerger(
    std::function<MergeProgress(const QString&, MergeScope)> mergeStep, QStringList due)
    : m_mergeStep(std::move(mergeStep)), m_due(std::move(due)), m_thread([this] { run(); }) {}

SearchIndexMerger::~SearchIndexMerger() {
  {
    std::lock_guard lock(m_mutex);
    // Set under the mutex, so the thread cannot miss it between its check and its wait.
    m_stopping = true;
  }
  m_changed.notify_one();
  m_thread.join();
}

void SearchIndexMerger::noteChanged(const QSet<QString>& changedTables) {
  bool due = false;
  {
    std::lock_guard lock(m_mutex);
    // A commit without full-text tables counts too: large merges wait for all writing to pause.
    m_lastCommit = Clock::now();
    for (const SearchIndex& index : SearchIndex::all()) {
      const QString table(index.fts);
      if (changedTables.contains(table.toLower())) {
        m_waiting.remove(table);
        if (!m_due.contains(table))
          m_due.append(table);
        due = true;
      }
    }
  }
  if (due)
    m_changed.notify_one();
}

void SearchIndexMerger::run() {
  for (;;) {
    QString table;
    MergeScope scope = MergeScope::smallOnly;
    {
      std::unique_lock lock(m_mutex);
      const auto isQuiet = [this] { return Clock::now() - m_lastCommit >= quietFor; };
      for (;;) {
        if (m_stopping)
          return;
        if (!m_waiting.isEmpty() && isQuiet()) {
          for (const QString& waiting : std::as_const(m_waiting))
            if (!m_due.contains(waiting))
              m_due.append(waiting);
          m_waiting.clear();
        }
        if (!m_due.isEmpty())
          break;
        // Such a commit moves the deadline without a wake-up: with commits at 0 and 600 ms the
        // thread wakes at 1000, finds 400 ms of quiet and sleeps on until 1600.
        if (m_waiting.isEmpty())
          m_changed.wait(lock);
        else
          m_changed.wait_until(lock, m_lastCommit + quietFor);
      }
      table = m_due.takeFirst();
      scope = isQuiet() ? MergeScope::any : MergeScope::smallOnly;
    }
    // The due indexes take turns, a step each; a step waits for the writer behind the
    // writes already waiting and lets one more go first.
    const MergeProgress progress = m_mergeStep(table, scope);
    std::lock_guard lock(m_mutex);
    switch (progress) {
    case MergeProgress::done:
      break;
    case MergeProgress::more:
      if (!m_due.contains(table))
        m_due.append(table);
      break;
    case MergeProgress::waitsForQuiet:
      // A commit to the table since the step made it due again.
      if (!m_due.contains(table))
        m_waiting.insert(table);
      break;
    }
  }
}

} // namespace tov
