/*
 * Moves chunk rows into the store on one worker thread. Callers push rows into a queue under the
 * mutex; the worker takes them in order, inserts each with the lock released, and keeps those that
 * failed for drain() to hand over. One condition variable announces a queued row, a finished row
 * and the stop alike, so each wait tests its own predicate.
 */
#include "TovEngine/Recording/ChunkRowWriter.h"

#include "TovEngine/EngineLog.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"

#include <exception>

namespace tov {

using namespace std::chrono_literals;

ChunkRowWriter::ChunkRowWriter(std::shared_ptr<AppDatabase> database, Now now,
                               Registered onRegistered, RetryDelays retryDelays)
    : m_database(std::move(database)), m_now(std::move(now)),
      m_onRegistered(std::move(onRegistered)), m_retryDelays(std::move(retryDelays)),
      m_thread([this] { run(); }) {
}

ChunkRowWriter::~ChunkRowWriter() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

ChunkRowWriter::RetryDelays ChunkRowWriter::defaultRetryDelays() {
  // Beyond the store's own busy wait: a writer held for seconds, a brief I/O error.
  return {250ms, 1000ms, 4000ms};
}

void ChunkRowWriter::enqueue(Row row) {
  {
    std::lock_guard lock(m_mutex);
    m_rows.push_back(std::move(row));
  }
  m_changed.notify_all();
}

std::vector<ChunkRowWriter::FailedRow> ChunkRowWriter::drain() {
  std::unique_lock lock(m_mutex);
  // An empty queue is not enough: the row being inserted has already left m_rows and may still
  // fail.
  m_changed.wait(lock, [this] { return m_rows.empty() && !m_busy; });
  std::vector<FailedRow> failed;
  failed.swap(m_failed);
  return failed;
}

void ChunkRowWriter::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return !m_rows.empty() || m_stopping; });
    // The wait ends on a row or on the stop flag, so an empty queue here means stopping; rows
    // still queued are written first.
    if (m_rows.empty())
      return;
    const Row row = std::move(m_rows.front());
    m_rows.pop_front();
    // Set before the unlock, or drain() could return while this row is in hand.
    m_busy = true;
    lock.unlock();
    insert(row);
    if (row.notifies && m_onRegistered)
      m_onRegistered();
    lock.lock();
    m_busy = false;
    m_changed.notify_all();
  }
}

void ChunkRowWriter::insert(const Row& row) {
  QString reason;
  std::exception_ptr error;
  // One attempt more than there are pauses: 250, 1000 and 4000 ms allow four attempts.
  for (std::size_t attempt = 0; attempt <= m_retryDelays.size(); ++attempt) {
    // A damaged store refuses every write from now on: waiting for it only holds the stop.
    if (attempt > 0 && m_database->isDamaged())
      break;
    if (attempt > 0)
      std::this_thread::sleep_for(m_retryDelays[attempt - 1]);
    try {
      (void)m_database->createAudioChunk(row.meetingID, row.recordingID, row.chunk.track,
                                         row.chunk.index, row.chunk.startMs, row.chunk.endMs,
                                         row.chunk.relativePath, m_now());
      return;
    } catch (const std::exception& e) {
      reason = QString::fromUtf8(e.what());
      error = std::current_exception();
      qCWarning(engineLog) << "chunk row" << row.chunk.relativePath << "not stored, attempt"
                           << attempt + 1 << ":" << reason;
    }
  }
  std::lock_guard lock(m_mutex);
  m_failed.push_back({row.chunk, reason, error});
}

} // namespace tov
