#include "TovCore/Support/Actor.h"

#include "TovCore/Support/CoreLog.h"

#include <QThread>

namespace tov {

Actor::Actor() = default;

Actor::~Actor() = default;

void Actor::start(const QString& threadName) {
  std::lock_guard lock(m_mutex);
  Q_ASSERT_X(!m_thread, "Actor::start", "the actor is already started");
  Q_ASSERT_X(thread() == QThread::currentThread(), "Actor::start",
             "start the actor from the thread that created it");
  auto* thread = new QThread;
  thread->setObjectName(threadName);
  if (objectName().isEmpty())
    setObjectName(threadName);
  moveToThread(thread);
  // Runs on the actor's thread once its loop has stopped, so the actor and its QObjects
  // are deleted where they lived.
  connect(thread, &QThread::finished, this, &QObject::deleteLater);
  m_thread = thread;
  thread->start();
}

void Actor::stopWork() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_cancelToken.cancel();
}

void Actor::shutdown() {
  QThread* thread = nullptr;
  {
    std::lock_guard lock(m_mutex);
    thread = m_thread;
  }
  if (!thread) {
    delete this;
    return;
  }
  Q_ASSERT_X(QThread::currentThread() != thread, "Actor::shutdown",
             "an actor cannot join its own thread");
  stopWork();
  // Queued behind every call posted before m_stopping was set, so those run (and fail
  // fast on the cancelled token) before the loop may stop.
  QMetaObject::invokeMethod(
      this,
      [this] {
        std::lock_guard lock(m_mutex);
        m_quitWhenIdle = true;
        if (m_runningWork == 0)
          m_thread->quit();
      },
      Qt::QueuedConnection);
  thread->wait();
  delete thread;
}

void Actor::launch(QCoro::Task<void> task) {
  Q_ASSERT_X(QThread::currentThread() == thread(), "Actor::launch",
             "launch work from the actor's own thread");
  runLaunched(this, std::move(task));
}

void Actor::workStarted() {
  std::lock_guard lock(m_mutex);
  ++m_runningWork;
}

void Actor::workEnded() {
  std::lock_guard lock(m_mutex);
  if (--m_runningWork == 0 && m_quitWhenIdle)
    m_thread->quit();
}

QCoro::Task<void> Actor::runLaunched(Actor* actor, QCoro::Task<void> task) {
  actor->workStarted();
  try {
    co_await task;
  } catch (const CancelledError&) {
    // The usual end of a task that outlived the actor's work.
  } catch (const std::exception& error) {
    qCWarning(coreLog) << "a task of actor" << actor->objectName() << "failed:" << error.what();
  } catch (...) {
    qCWarning(coreLog) << "a task of actor" << actor->objectName() << "failed";
  }
  actor->workEnded();
}

} // namespace tov
