#pragma once

#include <QCoro/QCoroTask>

namespace tov {

class TranscriptionQueue;

// Starts a pass of the queue without waiting for it; drop the task. Any thread with an
// event loop: the queue's call() posts the work to its own thread. Nothing happens once the
// engine is shutting down.
QCoro::Task<void> wakeQueue(TranscriptionQueue* queue);

} // namespace tov
