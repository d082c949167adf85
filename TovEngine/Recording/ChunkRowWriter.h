#pragma once

#include "TovAudio/ChunkFile.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tov {

class AppDatabase;

// Inserts the audio chunk rows of one recording on a thread of its own, so that a store
// writer held elsewhere never stalls the capture thread that closed the chunk file. A row
// that cannot be inserted is tried again after a pause; one that still fails is kept, with
// its file, for the recording's report (the file stays on disk for recovery).
class ChunkRowWriter {
public:
  struct Row {
    QString meetingID;
    QString recordingID;
    ChunkFile chunk;
    // Whether the registration callback runs once the row has been dealt with.
    bool notifies = true;
  };
  struct FailedRow {
    ChunkFile chunk;
    QString reason;  // the last insert's error text
    std::exception_ptr error;  // the last insert's error
  };
  using Now = std::function<QDateTime()>;
  // Called on the writer's thread after each notifying row, inserted or not; must only hand
  // work elsewhere.
  using Registered = std::function<void()>;
  // Pauses before the second, third, ... attempt of one row.
  using RetryDelays = std::vector<std::chrono::milliseconds>;

  ChunkRowWriter(std::shared_ptr<AppDatabase> database, Now now, Registered onRegistered,
                 RetryDelays retryDelays = defaultRetryDelays());
  // Inserts what is still queued (with its retries), then joins the thread.
  ~ChunkRowWriter();
  ChunkRowWriter(const ChunkRowWriter&) = delete;
  ChunkRowWriter& operator=(const ChunkRowWriter&) = delete;

  [[nodiscard]] static RetryDelays defaultRetryDelays();

  // Any thread; only takes a short lock, never waits for the store.
  void enqueue(Row row);
  // Blocks until every row queued so far has been inserted or has failed for good; returns
  // the rows that failed since the last call.
  [[nodiscard]] std::vector<FailedRow> drain();

private:
  void run();
  void insert(const Row& row);

  const std::shared_ptr<AppDatabase> m_database;
  const Now m_now;
  const Registered m_onRegistered;
  const RetryDelays m_retryDelays;

  std::mutex m_mutex;  // guards the members below; never held across an insert
  std::condition_variable m_changed;
  std::deque<Row> m_rows;
  bool m_busy = false;  // the writer is working on a row taken out of m_rows
  bool m_stopping = false;
  std::vector<FailedRow> m_failed;

  std::thread m_thread;  // last: starts once everything above exists
};

} // namespace tov
