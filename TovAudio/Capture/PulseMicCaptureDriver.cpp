/*
 * Records the default source of the PulseAudio server and reports when the capture should be set
 * up again. The connection is acquired on first need and shared with the record stream. A
 * recording goes through installTap, which builds the stream, then start, and ends with stop or
 * removeTap. Changes come in from a server watcher and from the stream itself, and both meet in
 * one handler guarded by a mutex.
 */
#include "TovAudio/Capture/PulseMicCaptureDriver.h"

#include "TovAudio/AudioLog.h"
#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/Capture/PulseCapture.h"
#include "TovAudio/CaptureError.h"

namespace tov {

namespace {

// Only a refused access becomes microphoneDenied; the other cases keep their description. Without
// a default label, compilers can warn when a new case is not handled.
CaptureError captureError(const PulseError& error) {
  switch (error.errorCase()) {
  case PulseError::Case::accessRefused:
    return CaptureError::microphoneDenied();
  case PulseError::Case::serverUnavailable:
  case PulseError::Case::noSuchSource:
  case PulseError::Case::streamFailed:
    return CaptureError::deviceUnavailable(error.description());
  }
  return CaptureError::deviceUnavailable(error.description());
}

// A monitor, or a source with no rate or no channels, gives a default AudioFormat. A 48000 Hz
// source with 2 channels gives interleaved float32 at 48000 Hz and 2 channels.
AudioFormat tapFormat(const PulseSourceInfo& source) {
  if (source.isMonitor || source.sampleRateHz <= 0 || source.channelCount <= 0)
    return {};
  return {.sampleRateHz = source.sampleRateHz,
          .channelCount = source.channelCount,
          .sampleType = SampleType::float32,
          .interleaving = Interleaving::interleaved};
}

} // namespace

PulseMicCaptureDriver::PulseMicCaptureDriver() = default;

// The handler goes first, so nothing the stream reports while it is torn down reaches the owner.
PulseMicCaptureDriver::~PulseMicCaptureDriver() {
  stopObserving();
  removeTap();
}

PulseServer& PulseMicCaptureDriver::server() {
  if (!m_server || !m_server->isConnected()) {
    try {
      // When this throws, m_server keeps its former value, and the next call tries again.
      m_server = PulseServer::acquire();
    } catch (const PulseError& error) {
      throw captureError(error);
    }
  }
  return *m_server;
}

AudioFormat PulseMicCaptureDriver::inputFormat() {
  const PulseSourceInfo source = server().defaultSource();
  if (source.isMonitor)
    qCDebug(audioLog) << "the default source" << source.name
                      << "is the monitor of an output, not a microphone";
  return tapFormat(source);
}

AudioFormat PulseMicCaptureDriver::outputFormat() {
  return tapFormat(server().defaultSource());
}

void PulseMicCaptureDriver::prepare() {}

void PulseMicCaptureDriver::start() {
  // stop() destroys the stream, so starting again takes a new installTap() first.
  Q_ASSERT_X(m_stream != nullptr, "PulseMicCaptureDriver::start", "start without a tap");
  try {
    m_stream->start();
  } catch (const PulseError& error) {
    throw captureError(error);
  }
}

void PulseMicCaptureDriver::stop() {
  // A record stream is the tap and the engine at once: stopping ends it.
  m_stream.reset();
}

void PulseMicCaptureDriver::installTap(const AudioFormat& format, TapBlock block) {
  // Set before anything can throw, so that removeTap() also clears up after a failed install.
  m_hasTap = true;
  m_stream.reset();
  auto connection = std::shared_ptr<PulseServer>(m_server);
  if (!connection || !connection->isConnected()) {
    // Called for its effect on m_server, which is read again below; throws CaptureError when no
    // connection can be had.
    server();
    connection = m_server;
  }
  m_stream = std::make_unique<PulseRecordStream>(
      connection,
      PulseRecordStream::Options{.sourceName = {},
                                 .sampleRateHz = format.sampleRateHz,
                                 .channelCount = format.channelCount,
                                 .fragmentFrames = captureFragmentFrames(format.sampleRateHz)},
      std::move(block), [this](PulseChange) { changed(); });
}

void PulseMicCaptureDriver::removeTap() {
  if (!m_hasTap)
    return;
  m_stream.reset();
  m_hasTap = false;
}

// Must be asked before stop() or removeTap(): without a stream there is no count.
std::optional<std::uint64_t> PulseMicCaptureDriver::recordedFrames() {
  if (!m_stream)
    return std::nullopt;
  return m_stream->recordedFrames(captureStopCollectionLimit);
}

void PulseMicCaptureDriver::observeConfigurationChanges(std::function<void()> handler) {
  stopObserving();
  {
    std::lock_guard lock(m_handlerMutex);
    // Stored before the watcher exists, so the first change already finds it. It stays when
    // watching fails, which lets rebuildEngine() try again.
    m_handler = std::move(handler);
  }
  addWatcher();
}

void PulseMicCaptureDriver::stopObserving() {
  removeWatcher();
  std::lock_guard lock(m_handlerMutex);
  // Also silences the stream's reports. Taking the mutex waits for a handler that is still
  // running.
  m_handler = nullptr;
}

void PulseMicCaptureDriver::rebuildEngine() {
  removeTap();
  stop();
  // The watcher's number is given back to the connection that issued it, so this comes before
  // m_server is let go.
  removeWatcher();
  // A live connection is kept (the process has one); a dead one is replaced.
  if (m_server && !m_server->isConnected())
    m_server.reset();
  bool observing = false;
  {
    std::lock_guard lock(m_handlerMutex);
    observing = static_cast<bool>(m_handler);
  }
  if (observing)
    addWatcher();
}

void PulseMicCaptureDriver::addWatcher() {
  try {
    m_watcher = server().addWatcher([this](PulseChange change) {
      switch (change) {
      case PulseChange::serverLost:
      case PulseChange::defaultSourceChanged:
        changed();
        break;
      case PulseChange::defaultSinkChanged:
      case PulseChange::streamFailed:
      case PulseChange::streamMoved:
      case PulseChange::streamSuspended:
        break;
      }
    });
  } catch (const CaptureError& error) {
    // No server now: the capture's next check of the input finds out and retries.
    qCDebug(audioLog) << "cannot watch the sound server:" << error.description();
  }
}

void PulseMicCaptureDriver::removeWatcher() {
  if (m_watcher != 0 && m_server)
    m_server->removeWatcher(m_watcher);
  m_watcher = 0;
}

void PulseMicCaptureDriver::changed() {
  // Held during the call, so the handler must not call back into observeConfigurationChanges(),
  // stopObserving() or rebuildEngine(): they take the same mutex, which is not recursive.
  std::lock_guard lock(m_handlerMutex);
  if (m_handler)
    m_handler();
}

} // namespace tov
