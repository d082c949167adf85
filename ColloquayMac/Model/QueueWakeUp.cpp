#include "ColloquayMac/Model/QueueWakeUp.h"

#include "TovCore/Support/CancelToken.h"
#include "TovEngine/TranscriptionQueue.h"

namespace tov {

QCoro::Task<void> wakeQueue(TranscriptionQueue* queue) {
  try {
    co_await queue->kick();
  } catch (const CancelledError&) {
    // The engine is shutting down.
  }
}

} // namespace tov
