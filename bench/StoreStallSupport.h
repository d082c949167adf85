#pragma once

// What the benchmarks of recording against a stalling store share: the check for the test
// sound server and a second connection that holds the store's writer now and then.

#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Sql/Transaction.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace tov::bench {

// Whether a sound server answers (the benchmark runs under scripts/with-services).
inline bool soundServerAnswers() {
  QProcess pactl;
  pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
  return pactl.waitForFinished(5000) && pactl.exitCode() == 0;
}

// Holds the writer of `database` for 1 s in every 5 s, on a thread of its own, by running
// `write` inside a write transaction and then waiting; stops (after a hold in progress) when
// destroyed.
class WriterHolder {
public:
  WriterHolder(std::shared_ptr<AppDatabase> database,
               std::function<void(Transaction&)> write)
      : m_database(std::move(database)), m_write(std::move(write)), m_thread([this] { run(); }) {}
  ~WriterHolder() {
    m_stop = true;
    m_thread.join();
  }
  WriterHolder(const WriterHolder&) = delete;
  WriterHolder& operator=(const WriterHolder&) = delete;

private:
  void run() {
    using namespace std::chrono_literals;
    while (!m_stop) {
      for (int i = 0; i < 40 && !m_stop; ++i)
        std::this_thread::sleep_for(100ms);
      if (m_stop)
        break;
      m_database->write([this](Transaction& transaction) {
        m_write(transaction);
        std::this_thread::sleep_for(1s);
      });
    }
  }

  const std::shared_ptr<AppDatabase> m_database;
  const std::function<void(Transaction&)> m_write;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;  // last: starts once everything above exists
};

} // namespace tov::bench
