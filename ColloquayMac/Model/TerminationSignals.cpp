/*
 * Passes signals from a handler to the event loop through a pipe whose write end is a process-wide
 * static, since a handler gets no object pointer. The constructor makes the pipe, then installs
 * the handlers, then starts the notifier that calls readPipe(). The destructor restores the old
 * handlers before it closes the pipe.
 */
#include "ColloquayMac/Model/TerminationSignals.h"

#include "ColloquayMac/Model/ModelLog.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tov {

namespace {

constexpr std::array handledSignals{SIGTERM, SIGINT};

// Written by the constructor before the handlers are installed and reset after they are
// removed; read by the handler.
std::atomic<int> s_writeEnd{-1};
std::array<struct sigaction, handledSignals.size()> s_previousActions{};

extern "C" void writeSignalNumber(int signalNumber) {
  // write() may change errno, and the interrupted code may be about to read its own value.
  const int savedErrno = errno;
  const int writeEnd = s_writeEnd.load();
  if (writeEnd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a pending request: dropping this one loses nothing.
    (void)::write(writeEnd, &byte, 1);
  }
  errno = savedErrno;
}

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  Q_ASSERT_X(s_writeEnd.load() < 0, "TerminationSignals", "only one instance at a time");
  std::array<int, 2> ends{};
  // Non-blocking on both ends: the handler must not hang on a full pipe, and readPipe() needs
  // EAGAIN to end its loop.
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
    throwErrno("pipe2");
  m_readEnd = ends[0];
  s_writeEnd.store(ends[1]);
  struct sigaction action {};
  action.sa_handler = writeSignalNumber;
  sigemptyset(&action.sa_mask);
  // Lets many interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    if (::sigaction(handledSignals[i], &action, &s_previousActions[i]) != 0) {
      // Saved first because the clean-up calls can overwrite errno. The destructor does not run
      // when a constructor throws, so the handlers installed so far and both pipe ends are undone
      // here.
      const int error = errno;
      for (std::size_t j = 0; j < i; ++j)
        ::sigaction(handledSignals[j], &s_previousActions[j], nullptr);
      ::close(s_writeEnd.exchange(-1));
      ::close(m_readEnd);
      throw std::system_error(error, std::generic_category(), "sigaction");
    }
  }
  m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
}

TerminationSignals::~TerminationSignals() {
  // Handlers go first; otherwise a signal could write to a closed or reused descriptor.
  for (std::size_t i = 0; i < handledSignals.size(); ++i)
    ::sigaction(handledSignals[i], &s_previousActions[i], nullptr);
  m_notifier->setEnabled(false);
  ::close(s_writeEnd.exchange(-1));
  ::close(m_readEnd);
}

void TerminationSignals::readPipe() {
  // Only a batch size: with 20 bytes waiting, the loop reads 16, then 4.
  std::array<unsigned char, 16> numbers{};
  for (;;) {
    const ssize_t count = ::read(m_readEnd, numbers.data(), numbers.size());
    if (count <= 0)
      return; // drained (EAGAIN) or closed
    for (ssize_t i = 0; i < count; ++i) {
      qCInfo(modelLog) << "received signal" << numbers[static_cast<std::size_t>(i)] << "; quitting";
      Q_EMIT terminationRequested(numbers[static_cast<std::size_t>(i)]);
    }
  }
}

} // namespace tov
