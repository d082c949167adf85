#include "TovAudio/Capture/SerialQueue.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <future>

namespace tov {

SerialQueue::SerialQueue(const QString& name) : m_thread(new QThread), m_worker(new QObject) {
  m_thread->setObjectName(name);
  m_worker->moveToThread(m_thread);
  m_thread->start();
}

SerialQueue::~SerialQueue() {
  shutdown();
}

void SerialQueue::post(std::function<void()> work) {
  std::lock_guard lock(m_mutex);
  if (m_stopping)
    return;
  QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}

void SerialQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  std::lock_guard lock(m_mutex);
  if (m_stopping)
    return;
  QObject* worker = m_worker;
  QMetaObject::invokeMethod(
      m_worker,
      [worker, delay, work = std::move(work)]() mutable {
        // The timer belongs to the worker, so it dies unfired with the thread.
        QTimer::singleShot(delay, Qt::PreciseTimer, worker, std::move(work));
      },
      Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& work) {
  Q_ASSERT_X(!isCurrentThread(), "SerialQueue::sync", "called from the queue's own thread");
  // Only the queued item holds the promise: dropped unrun at shutdown, it breaks the
  // promise and the wait below ends.
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> done = promise->get_future();
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
      return;
    QMetaObject::invokeMethod(
        m_worker,
        [&work, promise = std::move(promise)] {
          try {
            work();
            promise->set_value();
          } catch (...) {
            promise->set_exception(std::current_exception());
          }
        },
        Qt::QueuedConnection);
  }
  // Never waits under m_mutex: the work may take locks of threads that post here.
  try {
    done.get();
  } catch (const std::future_error&) {
    // Dropped by shutdown without running.
  }
}

struct SerialQueue::Poll {
  std::function<bool()> check;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds pause;
  // Dropped unsettled with the queue's pending work, it fails the wait.
  std::shared_ptr<Settler<void>> settler;
};

QCoro::Task<void> SerialQueue::waitUntil(std::function<bool()> check,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::chrono::milliseconds pause) {
  auto poll = std::make_shared<Poll>(
      Poll{std::move(check), deadline, pause, std::make_shared<Settler<void>>()});
  auto completion = poll->settler->completion;
  post([this, poll] { this->check(poll); });
  return awaitCompletion<void>(std::move(completion));
}

void SerialQueue::check(std::shared_ptr<Poll> poll) {
  bool done = false;
  try {
    done = poll->check() || std::chrono::steady_clock::now() >= poll->deadline;
  } catch (...) {
    poll->settler->completion->fail(std::current_exception());
    return;
  }
  if (done) {
    poll->settler->completion->succeed();
    return;
  }
  // Runs on this queue's thread, which the queue's shutdown ends: `this` outlives the timer.
  const std::chrono::milliseconds pause = poll->pause;
  postAfter(pause, [this, poll = std::move(poll)]() mutable { this->check(std::move(poll)); });
}

bool SerialQueue::isCurrentThread() const {
  return QThread::currentThread() == m_thread;
}

void SerialQueue::shutdown() {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
      return;
    m_stopping = true;
  }
  m_thread->quit();
  if (isCurrentThread()) {
    // The owner went away inside its own work: the loop ends after this item, and the
    // worker and the thread object are freed as it finishes.
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_worker = nullptr;
    m_thread = nullptr;
    return;
  }
  m_thread->wait();
  // The thread has ended, so its objects may go from here.
  delete m_worker;
  m_worker = nullptr;
  delete m_thread;
  m_thread = nullptr;
}

} // namespace tov
