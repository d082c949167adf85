#include "TovStore/ChangeStream.h"

#include <QObject>

namespace tov::detail {

ChannelBase::~ChannelBase() {
  // A consumer still suspended holds the channel, so none can be left here.
  Q_ASSERT_X(!m_consumer, "ChannelBase", "destroyed with a consumer waiting");
}

void ChannelBase::fail(std::exception_ptr error) {
  std::lock_guard lock(m_mutex);
  if (m_ended)
    return;
  m_ended = true;
  m_error = std::move(error);
  wakeLocked();
}

void ChannelBase::finish() {
  std::lock_guard lock(m_mutex);
  if (m_ended)
    return;
  m_ended = true;
  wakeLocked();
}

void ChannelBase::cancel() {
  std::lock_guard lock(m_mutex);
  dropValuesLocked();
  m_error = nullptr;
  m_ended = true;
  wakeLocked();
}

bool ChannelBase::isEnded() const {
  std::lock_guard lock(m_mutex);
  return m_ended;
}

bool ChannelBase::suspendLocked(std::coroutine_handle<> consumer) {
  Q_ASSERT_X(!m_consumer, "ChangeStream::next", "awaited by two coroutines at once");
  m_consumer = consumer;
  // Created here, so it belongs to the awaiting thread; the queued call runs there.
  m_consumerContext = new QObject;
  return true;
}

void ChannelBase::wakeLocked() {
  if (!m_consumer)
    return;
  QObject* context = std::exchange(m_consumerContext, nullptr);
  std::coroutine_handle<> consumer = std::exchange(m_consumer, nullptr);
  QMetaObject::invokeMethod(
      context,
      [context, consumer] {
        delete context;
        consumer.resume();
      },
      Qt::QueuedConnection);
}

} // namespace tov::detail
