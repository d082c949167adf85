#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tov {

// Why the sound server could not be used. description() is a short Chinese detail that a
// capture puts after its own prefix.
class PulseError : public Error {
public:
  enum class Case { serverUnavailable, accessRefused, noSuchSource, streamFailed };
  PulseError(Case errorCase, QString detail);
  [[nodiscard]] Case errorCase() const noexcept { return m_case; }

private:
  Case m_case;
};

// What the server says about one source; all zero when there is none.
struct PulseSourceInfo {
  QString name;
  double sampleRateHz = 0;
  int channelCount = 0;
  // The source is the monitor of an output (what the computer plays), not an input.
  bool isMonitor = false;
};

// Changes under a capture that the server reports.
enum class PulseChange {
  serverLost,            // the connection to the server ended (server stopped or restarted)
  defaultSourceChanged,  // another source became the default input
  defaultSinkChanged,    // another sink became the default output
  streamFailed,          // the server ended the stream (its source went away, say)
  streamMoved,           // the server moved the stream to another source
  streamSuspended,       // the stream's source was suspended
};

// The process's one connection to the sound server: a context on a threaded main loop.
// The first user creates it and the last one frees it. A connection belongs to the server
// it was opened for (PULSE_SERVER then, or the default): once that server has gone away, or
// PULSE_SERVER names another, acquire() makes a fresh connection for new users while old
// holders keep theirs until they let go. Only PulseCapture.cpp calls libpulse.
//
// Threads: every member from any thread except the server's own. Blocking members wait
// for the server at most a short time limit.
class PulseServer {
public:
  struct Connection;

  // Blocking: connects when there is no live connection to the server PULSE_SERVER names
  // now. Throws PulseError (serverUnavailable, accessRefused).
  [[nodiscard]] static std::shared_ptr<PulseServer> acquire();

  explicit PulseServer(std::unique_ptr<Connection> connection);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  [[nodiscard]] bool isConnected() const;

  // Blocking round trips. Zero info when the server has no such source or cannot answer.
  [[nodiscard]] PulseSourceInfo defaultSource() const;
  [[nodiscard]] PulseSourceInfo defaultSinkMonitor() const;

  // `handler` runs on the server's thread for every change of the server's defaults and
  // for the loss of the connection; it must only copy and post. Removing a watcher waits
  // for a running call of it.
  [[nodiscard]] std::uint64_t addWatcher(std::function<void(PulseChange)> handler);
  void removeWatcher(std::uint64_t id);

private:
  friend class PulseRecordStream;
  std::unique_ptr<Connection> m_connection;
};

// One record stream in 32-bit float, interleaved, at a sample spec fixed by its owner; the
// server converts from whatever the source delivers.
//
// Threads: construct, start and destroy on one thread that is not the server's. The
// handlers run on the server's thread with its lock held: they copy and post, nothing
// more, and never call back into the stream.
class PulseRecordStream {
public:
  struct Options {
    // Empty: the default source, and the server moves the stream when the default changes.
    // A named source: the stream stays on it, and fails when it goes.
    QString sourceName;
    double sampleRateHz = 0;
    int channelCount = 0;
    std::size_t fragmentFrames = 4096;
  };
  // Interleaved samples (null for a hole the server reports: that many frames of silence),
  // their frame count, and when the first of them was recorded (monotonic clock).
  using ReadHandler = std::function<void(const float* samples, std::size_t frames,
                                         std::chrono::steady_clock::time_point firstFrame)>;
  using ChangeHandler = std::function<void(PulseChange)>;

  PulseRecordStream(std::shared_ptr<PulseServer> server, Options options, ReadHandler onRead,
                    ChangeHandler onChange);
  // Blocking: disconnects; no handler runs once it has returned.
  ~PulseRecordStream();
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  // Blocking until the stream records; throws PulseError.
  void start();

  // The source the stream records from now (after moves); empty before start.
  [[nodiscard]] QString sourceName() const;

  // For a stream on an output's monitor, once started. An output that keeps its own time,
  // with no device or other output behind it (the server's null sink), makes its sound up to
  // two seconds ahead while nobody asks for less; when a stream then asks for less, it makes
  // nothing new until what it made has played, so that a sound played into it meanwhile
  // comes out (and reaches the monitor) that much late. Such an output, holding sound back
  // so with nothing playing into it, is suspended and resumed, which starts it again at the
  // stream's latency. Blocking: a few round trips. True when it was started again.
  bool restartHeldOutput();

  // How many frames the server has recorded for the stream so far, counted from its first
  // as the read handler counts them, those still inside the source included: a round trip
  // of at most `limit`. None before start or without an answer.
  [[nodiscard]] std::optional<std::uint64_t> recordedFrames(std::chrono::milliseconds limit) const;

private:
  struct Stream;
  std::unique_ptr<Stream> m_stream;
};

} // namespace tov
