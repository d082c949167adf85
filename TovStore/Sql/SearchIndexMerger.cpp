#include "TovStore/Sql/SearchIndexMerger.h"

#include "TovStore/Database/SearchIndex.h"

namespace tov {

SearchIndexMerger::SearchIndexMerger(std::function<bool(const QString&)> mergeStep,
                                     QStringList due)
    : m_mergeStep(std::move(mergeStep)), m_due(std::move(due)), m_thread([this] { run(); }) {}

SearchIndexMerger::~SearchIndexMerger() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_one();
  m_thread.join();
}

void SearchIndexMerger::noteChanged(const QSet<QString>& changedTables) {
  bool due = false;
  {
    std::lock_guard lock(m_mutex);
    for (const SearchIndex& index : SearchIndex::all()) {
      const QString table(index.fts);
      if (changedTables.contains(table.toLower())) {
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
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_stopping || !m_due.isEmpty(); });
      if (m_stopping)
        return;
      table = m_due.takeFirst();
    }
    // The due indexes take turns, a step each; a step waits for the writer behind the
    // writes already waiting and lets one more go first.
    if (m_mergeStep(table)) {
      std::lock_guard lock(m_mutex);
      if (!m_due.contains(table))
        m_due.append(table);
    }
  }
}

} // namespace tov
