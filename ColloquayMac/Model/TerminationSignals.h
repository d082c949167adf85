#pragma once

#include <QObject>

class QSocketNotifier;

namespace tov {

// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so that a service manager's
// stop or a Ctrl+C takes the same careful quit as the quit command. The handler only
// writes the signal's number into a pipe (the one thing safe to do there); a notifier on
// the pipe's other end emits terminationRequested() from the event loop.
//
// Main thread. One instance at a time: it installs the process's handlers for both signals
// and puts back the ones it found when it goes.
class TerminationSignals : public QObject {
  Q_OBJECT

public:
  // Throws std::system_error when the pipe or a handler cannot be set up.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

Q_SIGNALS:
  // One emission per signal received.
  void terminationRequested(int signalNumber);

private:
  void readPipe();

  int m_readEnd = -1;
  QSocketNotifier* m_notifier; // child
};

} // namespace tov
