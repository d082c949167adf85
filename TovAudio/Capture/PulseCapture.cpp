#include "TovAudio/Capture/PulseCapture.h"

#include "TovAudio/AudioLog.h"
#include "TovCore/Support/Localized.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <deque>
#include <map>
#include <mutex>

namespace tov {

namespace {

using namespace std::chrono_literals;

// How long a blocking call waits for the server. A local server answers in milliseconds; a
// server that does not answer within this is treated as absent.
constexpr std::chrono::milliseconds serverTimeLimit = 2s;

QString errorText(int paError) {
  return QString::fromUtf8(pa_strerror(paError));
}

// The server may be running; this process could not make or run a connection to it.
PulseError noConnectionHere() {
  return PulseError(PulseError::Case::serverUnavailable, localized("无法连接声音服务"));
}

PulseError connectionError(int paError) {
  if (paError == PA_ERR_ACCESS || paError == PA_ERR_AUTHKEY)
    return PulseError(PulseError::Case::accessRefused, localized("声音服务拒绝了 Colloquay 的访问"));
  return PulseError(PulseError::Case::serverUnavailable,
                    localized("声音服务（PulseAudio 或 PipeWire）没有运行"));
}

} // namespace

PulseError::PulseError(Case errorCase, QString detail)
    : Error(std::move(detail)), m_case(errorCase) {}

struct PulseServer::Connection {
  // The server it was opened for: PULSE_SERVER as it was then, empty for the default.
  QByteArray address;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // Written on the server's thread (or under its lock), read under its lock.
  bool lost = false;
  QString defaultSource;
  QString defaultSink;
  bool knowsDefaults = false;
  std::map<std::uint64_t, std::function<void(PulseChange)>> watchers;
  std::uint64_t nextWatcher = 1;

  ~Connection() {
    if (loop != nullptr)
      pa_threaded_mainloop_stop(loop);
    if (context != nullptr) {
      // Ending on purpose is no loss to report.
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop != nullptr)
      pa_threaded_mainloop_free(loop);
  }

  // With the loop locked: waits for `operation` to end, cancels it once the time limit
  // passed, and releases it; false when it was cancelled.
  bool finishLocked(pa_operation* operation, std::chrono::milliseconds limit = serverTimeLimit) {
    const bool ended = waitLocked(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, limit);
    if (!ended)
      pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return ended;
  }

  // With the loop locked: waits until `done` holds or the time limit passed; false then.
  template <typename Done>
  bool waitLocked(Done done, std::chrono::milliseconds limit = serverTimeLimit) {
    const pa_usec_t deadline = pa_rtclock_now() + std::chrono::microseconds(limit).count();
    pa_time_event* timer = pa_context_rttime_new(
        context, deadline,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
        },
        loop);
    bool reached = true;
    while (!done()) {
      if (pa_rtclock_now() >= deadline) {
        reached = false;
        break;
      }
      pa_threaded_mainloop_wait(loop);
    }
    if (timer != nullptr)
      pa_threaded_mainloop_get_api(loop)->time_free(timer);
    return reached;
  }

  // Server thread.
  void notify(PulseChange change) {
    for (const auto& [id, handler] : watchers)
      handler(change);
  }

  // Server thread: compares the server's defaults with the known ones.
  void takeServerInfo(const pa_server_info* info) {
    const QString source = QString::fromUtf8(info->default_source_name);
    const QString sink = QString::fromUtf8(info->default_sink_name);
    const bool sourceChanged = knowsDefaults && source != defaultSource;
    const bool sinkChanged = knowsDefaults && sink != defaultSink;
    defaultSource = source;
    defaultSink = sink;
    knowsDefaults = true;
    if (sourceChanged)
      notify(PulseChange::defaultSourceChanged);
    if (sinkChanged)
      notify(PulseChange::defaultSinkChanged);
  }
};

std::shared_ptr<PulseServer> PulseServer::acquire() {
  // The one live connection to the server this process names now; a dead one, or one to
  // another server, is replaced here and freed by its last holder.
  static std::mutex s_mutex;
  static std::weak_ptr<PulseServer> s_current;
  std::lock_guard lock(s_mutex);
  const QByteArray address = qgetenv("PULSE_SERVER");
  if (auto current = s_current.lock();
      current && current->m_connection->address == address && current->isConnected())
    return current;

  auto connection = std::make_unique<Connection>();
  Connection* c = connection.get();
  c->address = address;
  c->loop = pa_threaded_mainloop_new();
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Colloquay");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "local.colloquay.Colloquay");
  c->context = c->loop == nullptr ? nullptr
                                   : pa_context_new_with_proplist(
                                         pa_threaded_mainloop_get_api(c->loop), "Colloquay",
                                         properties);
  pa_proplist_free(properties);
  // The library refuses a context in a forked copy of a process that used it, and either call
  // fails when the process is out of memory or file descriptors.
  if (c->context == nullptr) {
    qCWarning(audioLog) << "cannot make a sound server connection in this process";
    throw noConnectionHere();
  }

  pa_context_set_state_callback(
      c->context,
      [](pa_context* context, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && !self->lost) {
          self->lost = true;
          qCWarning(audioLog) << "sound server connection ended:"
                              << errorText(pa_context_errno(context));
          self->notify(PulseChange::serverLost);
        }
        pa_threaded_mainloop_signal(self->loop, 0);
      },
      c);
  pa_context_set_subscribe_callback(
      c->context,
      [](pa_context* context, pa_subscription_event_type_t type, uint32_t, void* userdata) {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
          return;
        pa_operation* operation = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* userdata) {
              if (info != nullptr)
                static_cast<Connection*>(userdata)->takeServerInfo(info);
            },
            userdata);
        if (operation != nullptr)
          pa_operation_unref(operation);
      },
      c);

  // Named here, so the connection is to the server it is kept for.
  if (pa_context_connect(c->context, address.isEmpty() ? nullptr : address.constData(),
                         PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    const int error = pa_context_errno(c->context);
    qCWarning(audioLog) << "cannot reach the sound server:" << errorText(error);
    throw connectionError(error);
  }
  // Without its thread nothing would answer the wait below.
  if (pa_threaded_mainloop_start(c->loop) < 0) {
    qCWarning(audioLog) << "cannot start the sound server connection's thread";
    throw noConnectionHere();
  }

  pa_threaded_mainloop_lock(c->loop);
  const bool answered = c->waitLocked([c] {
    const pa_context_state_t state = pa_context_get_state(c->context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  const bool ready = answered && pa_context_get_state(c->context) == PA_CONTEXT_READY;
  if (!ready) {
    const int error = answered ? pa_context_errno(c->context) : PA_ERR_TIMEOUT;
    pa_threaded_mainloop_unlock(c->loop);
    qCWarning(audioLog) << "cannot connect to the sound server:" << errorText(error);
    throw connectionError(error);
  }
  // Learn the defaults now, so the first change after this is seen as a change.
  pa_operation* info = pa_context_get_server_info(
      c->context,
      [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Connection*>(userdata);
        if (info != nullptr)
          self->takeServerInfo(info);
        pa_threaded_mainloop_signal(self->loop, 0);
      },
      c);
  if (info != nullptr) {
    c->waitLocked([info] { return pa_operation_get_state(info) != PA_OPERATION_RUNNING; });
    pa_operation_unref(info);
  }
  pa_operation* subscribe =
      pa_context_subscribe(c->context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
  if (subscribe != nullptr)
    pa_operation_unref(subscribe);
  pa_threaded_mainloop_unlock(c->loop);

  auto server = std::make_shared<PulseServer>(std::move(connection));
  s_current = server;
  return server;
}

PulseServer::PulseServer(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection)) {}

PulseServer::~PulseServer() = default;

bool PulseServer::isConnected() const {
  pa_threaded_mainloop_lock(m_connection->loop);
  const bool connected = !m_connection->lost &&
                         pa_context_get_state(m_connection->context) == PA_CONTEXT_READY;
  pa_threaded_mainloop_unlock(m_connection->loop);
  return connected;
}

namespace {

PulseSourceInfo sourceInfo(PulseServer::Connection& c, const char* name) {
  struct Answer {
    PulseServer::Connection* connection;
    PulseSourceInfo info;
  } answer{&c, {}};
  pa_threaded_mainloop_lock(c.loop);
  if (pa_context_get_state(c.context) == PA_CONTEXT_READY) {
    pa_operation* operation = pa_context_get_source_info_by_name(
        c.context, name,
        [](pa_context*, const pa_source_info* info, int, void* userdata) {
          auto* answer = static_cast<Answer*>(userdata);
          if (info != nullptr) {
            answer->info.name = QString::fromUtf8(info->name);
            answer->info.sampleRateHz = info->sample_spec.rate;
            answer->info.channelCount = info->sample_spec.channels;
            answer->info.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
          }
          pa_threaded_mainloop_signal(answer->connection->loop, 0);
        },
        &answer);
    if (operation != nullptr)
      c.finishLocked(operation);
  }
  pa_threaded_mainloop_unlock(c.loop);
  return answer.info;
}

} // namespace

PulseSourceInfo PulseServer::defaultSource() const {
  return sourceInfo(*m_connection, "@DEFAULT_SOURCE@");
}

PulseSourceInfo PulseServer::defaultSinkMonitor() const {
  return sourceInfo(*m_connection, "@DEFAULT_MONITOR@");
}

std::uint64_t PulseServer::addWatcher(std::function<void(PulseChange)> handler) {
  pa_threaded_mainloop_lock(m_connection->loop);
  const std::uint64_t id = m_connection->nextWatcher++;
  m_connection->watchers.emplace(id, std::move(handler));
  pa_threaded_mainloop_unlock(m_connection->loop);
  return id;
}

void PulseServer::removeWatcher(std::uint64_t id) {
  pa_threaded_mainloop_lock(m_connection->loop);
  m_connection->watchers.erase(id);
  pa_threaded_mainloop_unlock(m_connection->loop);
}

struct PulseRecordStream::Stream {
  std::shared_ptr<PulseServer> server;
  PulseServer::Connection* connection = nullptr;
  Options options;
  ReadHandler onRead;
  ChangeHandler onChange;
  pa_stream* stream = nullptr;
  // Server thread, under its lock.
  bool ready = false;
  bool suspended = false;
  // Where the stream begins: when its first frame was recorded, by the server's readings
  // taken since its audio began to come (the earliest of them), and how many were taken.
  // Until enough are in, the audio waits in the library's queue.
  std::optional<std::chrono::steady_clock::time_point> firstFrameAt;
  int readings = 0;
  // The reading asked for and not yet answered; cancelled with the stream, so that no
  // answer comes after it.
  pa_operation* reading = nullptr;
  bool placed = false;
  // Frames handed on so far, and how many of them were held for the readings: those are
  // stamped by the place of the first frame.
  std::uint64_t framesHanded = 0;
  std::uint64_t framesHeld = 0;
  // When audio last came, and the time between its arrivals over the last while (seconds),
  // the newest last.
  std::optional<std::chrono::steady_clock::time_point> lastArrival;
  std::deque<std::pair<std::chrono::steady_clock::time_point, double>> recentSpacings;
  // After a quiet stretch the audio waits for a fresh reading (asked for, not yet answered),
  // whose place of the first frame then stamps the frames that waited for it.
  bool restamping = false;
  pa_operation* restampReading = nullptr;
  std::optional<std::chrono::steady_clock::time_point> restampedFirstFrame;
  std::uint64_t framesRestamped = 0;
  // The last quiet stretch and the usual spacing before it, for the log.
  double quietFor = 0;
  double usualSpacing = 0;

  void teardownLocked() {
    for (pa_operation** operation : {&reading, &restampReading}) {
      if (*operation != nullptr) {
        pa_operation_cancel(*operation);
        pa_operation_unref(*operation);
        *operation = nullptr;
      }
    }
    if (stream == nullptr)
      return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
      pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
    ready = false;
  }

  [[nodiscard]] std::size_t bytesPerFrame() const {
    return sizeof(float) * static_cast<std::size_t>(options.channelCount);
  }

  // Server thread: asks the server how far the stream has got, once its audio has begun.
  // The library's own estimate, which it interpolates from readings taken since the stream
  // connected, lags by as long as the stream then waited for its first audio (an output
  // nobody plays to gives its monitor nothing for up to a second, and the stream would be
  // placed that much early): the stream's place comes from the server's account instead.
  void askForReading() {
    if (reading != nullptr)
      return;
    reading = pa_stream_update_timing_info(
        stream,
        [](pa_stream*, int success, void* userdata) {
          auto* self = static_cast<Stream*>(userdata);
          self->takeReading(success != 0);
        },
        this);
    if (reading == nullptr)
      // No reading can be had: the library's estimate will do.
      readings = readingsToPlace;
  }

  // Server thread, with the server's answer. At the moment the server answered (its
  // transport time ago) the device stood at the stream's write index plus what the source
  // still holds (a microphone's buffer), less what an output still holds before it plays
  // (for a monitor: the sound comes out of the speakers that much later). An output that
  // passes its sound on to another sometimes counts audio its master has not yet taken, and
  // so says its sound comes out later than it does, never earlier: the earliest reading is
  // the truest.
  void takeReading(bool success) {
    if (reading != nullptr) {
      pa_operation_unref(reading);
      reading = nullptr;
    }
    ++readings;
    if (const std::optional<std::chrono::steady_clock::time_point> estimate = firstFrameBy(success))
      firstFrameAt = std::min(firstFrameAt.value_or(*estimate), *estimate);
    if (!placed && readings >= readingsToPlace) {
      placed = true;
      read(false);
    }
  }

  // How far into the stream the device had recorded when the server made `timing`: what was
  // handed to the stream, and what the source and the server held yet.
  [[nodiscard]] std::chrono::steady_clock::duration devicePositionIn(const pa_timing_info& timing) const {
    const auto written = std::chrono::duration<double>(static_cast<double>(timing.write_index) /
                                                       static_cast<double>(bytesPerFrame()) /
                                                       options.sampleRateHz);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        written + std::chrono::microseconds(timing.source_usec) - std::chrono::microseconds(timing.sink_usec));
  }

  // Server thread, with the server's answer: when the stream's first frame was recorded by
  // it; none without a usable one.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> firstFrameBy(bool success) const {
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing == nullptr || timing->write_index_corrupt != 0 || timing->write_index < 0)
      return std::nullopt;
    const auto devicePosition = devicePositionIn(*timing);
    const auto answered =
        std::chrono::steady_clock::now() - std::chrono::microseconds(timing->transport_usec);
    return answered - devicePosition;
  }

  // Server thread: when the stream's first frame was recorded by the server's last reading
  // (the library asks for one every so often), from when the server made it; none without
  // a usable one or a clock shared with the server.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> firstFrameByLastReading() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (timing == nullptr || timing->synchronized_clocks == 0 || timing->write_index_corrupt != 0 ||
        timing->write_index < 0)
      return std::nullopt;
    const auto devicePosition = devicePositionIn(*timing);
    const auto made = std::chrono::steady_clock::now() -
                      std::chrono::microseconds(static_cast<std::int64_t>(pa_timeval_age(&timing->timestamp)));
    return made - devicePosition;
  }

  // Server thread: whether audio that comes now comes after a quiet stretch, far longer
  // than the stream's fragments usually lie apart: a device held up, whose lost time the
  // library's estimate shows only in part: it runs on from its last reading as if the device
  // had gone on recording, and is smoothed, so the stretch would look shorter than it was,
  // and the times after it stay off for as long as the smoothing takes to follow (minutes
  // after a long stall): from then on the stream is stamped by the server's readings.
  bool cameAfterAQuietStretch(std::chrono::steady_clock::time_point now) {
    const std::optional<std::chrono::steady_clock::time_point> last = lastArrival;
    lastArrival = now;
    if (!last)
      return false;
    // A source may hand over a fragment at a time or bursts of small ones: the usual spacing
    // is the longest of the while before the last arrival.
    const double gap = std::chrono::duration<double>(now - *last).count();
    while (!recentSpacings.empty() && *last - recentSpacings.front().first > spacingWindow)
      recentSpacings.pop_front();
    double usual = 0;
    for (const auto& [at, spacing] : recentSpacings)
      usual = std::max(usual, spacing);
    const bool quiet = usual > 0 && gap > std::max(2 * usual, quietStretchSeconds);
    if (quiet) {
      quietFor = gap;
      usualSpacing = usual;
    } else {
      recentSpacings.emplace_back(now, gap);
    }
    return quiet;
  }

  // Server thread: asks for a fresh reading (one still asked for is older than the audio
  // that now waits); false when none can be had.
  bool askForRestamp() {
    if (restampReading != nullptr) {
      pa_operation_cancel(restampReading);
      pa_operation_unref(restampReading);
    }
    restampReading = pa_stream_update_timing_info(
        stream,
        [](pa_stream*, int success, void* userdata) { static_cast<Stream*>(userdata)->takeRestamp(success != 0); },
        this);
    return restampReading != nullptr;
  }

  // Server thread, with the fresh reading: the frames waiting now are stamped by it. A
  // reading of an output's monitor may say its sound comes out later than it does (see
  // takeReading), and a monitor loses nothing when its output was held up: it goes on by
  // the library's estimate.
  void takeRestamp(bool success) {
    if (restampReading != nullptr) {
      pa_operation_unref(restampReading);
      restampReading = nullptr;
    }
    if (!restamping)
      return;
    restamping = false;
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    const bool ofAMonitor = timing != nullptr && timing->sink_usec > 0;
    if (const std::optional<std::chrono::steady_clock::time_point> estimate = firstFrameBy(success);
        estimate && !ofAMonitor) {
      restampedFirstFrame = *estimate;
      framesRestamped = framesHanded + pa_stream_readable_size(stream) / bytesPerFrame();
      pa_usec_t latency = 0;
      int negative = 0;
      if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        const auto now = std::chrono::steady_clock::now();
        const auto byLibrary = negative != 0 ? now + std::chrono::microseconds(latency)
                                             : now - std::chrono::microseconds(latency);
        qCInfo(audioLog) << "audio after" << quietFor * 1000 << "ms without any (usually"
                         << usualSpacing * 1000 << "ms apart) lies"
                         << std::chrono::duration<double, std::milli>(*estimate + lengthOf(framesHanded) - byLibrary).count()
                         << "ms later than the library's estimate says";
      }
    }
    read(false);
  }

  // Server thread: hands every readable fragment on, stamped with the time its first frame
  // was recorded. A new stream's audio waits until its place is known, and is then stamped
  // from its first frame on; later fragments, by the stream's latency now (which covers all
  // data not yet read), so that a stream whose rate is off shows in its times.
  void read(bool arrived) {
    if (!placed) {
      askForReading();
      // A source that hands over a burst gives the readings no time: one of them is
      // awaited even so, unless the server does not answer for far longer.
      const std::size_t held = pa_stream_readable_size(stream) / bytesPerFrame();
      if (readings < readingsToPlace && (readings == 0 || held < holdLimitFrames()) &&
          held < 4 * holdLimitFrames())
        return;
      placed = true;
    }
    if (framesHanded == 0 && framesHeld == 0)
      framesHeld = pa_stream_readable_size(stream) / bytesPerFrame();
    if (arrived && cameAfterAQuietStretch(std::chrono::steady_clock::now()) && !restamping &&
        framesHanded > 0 && askForRestamp())
      restamping = true;
    if (restamping) {
      // A server that does not answer lets the audio go on by the library's estimate.
      if (pa_stream_readable_size(stream) / bytesPerFrame() < holdLimitFrames())
        return;
      restamping = false;
    }
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
        return;
      const std::size_t frames = bytes / bytesPerFrame();
      const auto now = std::chrono::steady_clock::now();
      pa_usec_t latency = 0;
      int negative = 0;
      std::chrono::steady_clock::time_point firstFrame;
      if (firstFrameAt && framesHanded < framesHeld)
        firstFrame = *firstFrameAt + lengthOf(framesHanded);
      else if (restampedFirstFrame && framesHanded < framesRestamped)
        firstFrame = *restampedFirstFrame + lengthOf(framesHanded);
      else if (const std::optional<std::chrono::steady_clock::time_point> byReading =
                   restampedFirstFrame ? firstFrameByLastReading() : std::nullopt)
        firstFrame = *byReading + lengthOf(framesHanded);
      else if (pa_stream_get_latency(stream, &latency, &negative) == 0)
        firstFrame = negative != 0 ? now + std::chrono::microseconds(latency)
                                   : now - std::chrono::microseconds(latency);
      else
        firstFrame = now - std::chrono::microseconds(static_cast<std::int64_t>(
                               static_cast<double>(frames) * 1e6 / options.sampleRateHz));
      if (frames > 0)
        onRead(static_cast<const float*>(data), frames, firstFrame);
      framesHanded += frames;
      pa_stream_drop(stream);
    }
  }

  // Readings taken one a fragment apart, so that they do not all fall on the same moment
  // of an output's cycle; and the most audio a new stream holds back for them once one has
  // come (a server slow to answer lets it go on what it has, or on the library's estimate).
  static constexpr int readingsToPlace = 3;
  // The least quiet stretch after which the audio waits for a fresh reading: above what a
  // busy machine holds up a stream's thread most of the time, below a stall worth a gap.
  static constexpr double quietStretchSeconds = 0.020;
  static constexpr std::chrono::seconds spacingWindow{1};
  [[nodiscard]] std::chrono::steady_clock::duration lengthOf(std::uint64_t frames) const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / options.sampleRateHz));
  }
  [[nodiscard]] std::size_t holdLimitFrames() const {
    return static_cast<std::size_t>(options.sampleRateHz / 2);
  }
};

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseServer> server, Options options,
                                     ReadHandler onRead, ChangeHandler onChange)
    : m_stream(std::make_unique<Stream>()) {
  m_stream->connection = server->m_connection.get();
  m_stream->server = std::move(server);
  m_stream->options = std::move(options);
  m_stream->onRead = std::move(onRead);
  m_stream->onChange = std::move(onChange);
}

PulseRecordStream::~PulseRecordStream() {
  pa_threaded_mainloop_lock(m_stream->connection->loop);
  m_stream->teardownLocked();
  pa_threaded_mainloop_unlock(m_stream->connection->loop);
}

void PulseRecordStream::start() {
  Stream& s = *m_stream;
  PulseServer::Connection& c = *s.connection;
  Q_ASSERT_X(s.options.sampleRateHz > 0 && s.options.channelCount > 0, "PulseRecordStream::start",
             "the sample spec needs a rate and channels");
  pa_threaded_mainloop_lock(c.loop);
  s.teardownLocked();
  // A new stream: its place is found afresh.
  s.firstFrameAt.reset();
  s.readings = 0;
  s.placed = false;
  s.framesHanded = 0;
  s.framesHeld = 0;
  s.lastArrival.reset();
  s.recentSpacings.clear();
  s.restamping = false;
  s.restampedFirstFrame.reset();
  s.framesRestamped = 0;
  const auto fail = [&](PulseError error) {
    s.teardownLocked();
    pa_threaded_mainloop_unlock(c.loop);
    throw error;
  };
  if (c.lost || pa_context_get_state(c.context) != PA_CONTEXT_READY)
    fail(connectionError(PA_ERR_CONNECTIONTERMINATED));

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = static_cast<uint32_t>(s.options.sampleRateHz);
  spec.channels = static_cast<uint8_t>(s.options.channelCount);
  pa_channel_map map{};
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  s.stream = pa_stream_new(c.context, "Colloquay recording", &spec, &map);
  if (s.stream == nullptr)
    fail(PulseError(PulseError::Case::streamFailed,
                    localized("声音服务无法创建录音流：") + errorText(pa_context_errno(c.context))));

  pa_stream_set_state_callback(
      s.stream,
      [](pa_stream* stream, void* userdata) {
        auto* self = static_cast<Stream*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
          self->ready = true;
        } else if (!PA_STREAM_IS_GOOD(state) && self->ready) {
          self->ready = false;
          self->onChange(PulseChange::streamFailed);
        }
        pa_threaded_mainloop_signal(self->connection->loop, 0);
      },
      &s);
  pa_stream_set_read_callback(
      s.stream, [](pa_stream*, std::size_t, void* userdata) { static_cast<Stream*>(userdata)->read(true); },
      &s);
  pa_stream_set_moved_callback(
      s.stream,
      [](pa_stream*, void* userdata) {
        static_cast<Stream*>(userdata)->onChange(PulseChange::streamMoved);
      },
      &s);
  pa_stream_set_suspended_callback(
      s.stream,
      [](pa_stream* stream, void* userdata) {
        auto* self = static_cast<Stream*>(userdata);
        const bool suspended = pa_stream_is_suspended(stream) == 1;
        if (suspended && !self->suspended)
          self->onChange(PulseChange::streamSuspended);
        self->suspended = suspended;
      },
      &s);

  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = static_cast<uint32_t>(-1);
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  attributes.fragsize =
      static_cast<uint32_t>(s.options.fragmentFrames * sizeof(float) * spec.channels);
  const QByteArray device = s.options.sourceName.toUtf8();
  // A stream on a named source stays there (the server would otherwise move it along with
  // the default); when that source goes, the stream fails and its owner reconnects.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
      (device.isEmpty() ? 0 : PA_STREAM_DONT_MOVE));
  if (pa_stream_connect_record(s.stream, device.isEmpty() ? nullptr : device.constData(),
                               &attributes, flags) < 0)
    fail(PulseError(PulseError::Case::streamFailed,
                    localized("声音服务无法开始录音：") + errorText(pa_context_errno(c.context))));
  const bool answered = c.waitLocked([&s] {
    const pa_stream_state_t state = pa_stream_get_state(s.stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  });
  if (!answered || pa_stream_get_state(s.stream) != PA_STREAM_READY) {
    const int error = answered ? pa_context_errno(c.context) : PA_ERR_TIMEOUT;
    qCWarning(audioLog) << "record stream on" << (device.isEmpty() ? "the default source" : device)
                        << "did not start:" << errorText(error);
    if (error == PA_ERR_ACCESS)
      fail(connectionError(error));
    if (error == PA_ERR_NOENTITY)
      fail(PulseError(PulseError::Case::noSuchSource, localized("声音服务找不到要录制的声源")));
    fail(PulseError(PulseError::Case::streamFailed,
                    localized("声音服务无法开始录音：") + errorText(error)));
  }
  s.suspended = pa_stream_is_suspended(s.stream) == 1;
  qCDebug(audioLog) << "recording from" << pa_stream_get_device_name(s.stream) << "at"
                    << spec.rate << "Hz," << spec.channels << "channels";
  pa_threaded_mainloop_unlock(c.loop);
}

namespace {

// Sound an output makes ahead beyond the latency asked of it that is no hold worth a restart.
constexpr pa_usec_t heldMarginUsec = 10'000;

// What restartHeldOutput() needs to know of an output.
struct MonitoredOutput {
  std::uint32_t index = PA_INVALID_INDEX;
  QString name;
  // A device, or a filter in front of another output: either plays on another's clock.
  bool playsElsewhere = false;
  pa_usec_t heldUsec = 0;
  pa_usec_t askedUsec = 0;
  bool playedInto = false;
};

// With the loop locked: the output whose monitor `source` is; none when it is no monitor or
// the server does not answer.
std::optional<MonitoredOutput> monitoredOutputLocked(PulseServer::Connection& c, std::uint32_t source) {
  struct Answer {
    PulseServer::Connection* connection;
    std::optional<MonitoredOutput> output;
  } answer{&c, {}};
  pa_operation* operation = pa_context_get_source_info_by_index(
      c.context, source,
      [](pa_context*, const pa_source_info* info, int, void* userdata) {
        auto* answer = static_cast<Answer*>(userdata);
        if (info != nullptr && info->monitor_of_sink != PA_INVALID_INDEX)
          answer->output = MonitoredOutput{.index = info->monitor_of_sink};
        pa_threaded_mainloop_signal(answer->connection->loop, 0);
      },
      &answer);
  if (operation == nullptr || !c.finishLocked(operation) || !answer.output)
    return std::nullopt;

  operation = pa_context_get_sink_info_by_index(
      c.context, answer.output->index,
      [](pa_context*, const pa_sink_info* info, int, void* userdata) {
        auto* answer = static_cast<Answer*>(userdata);
        if (info != nullptr) {
          answer->output->name = QString::fromUtf8(info->name);
          answer->output->playsElsewhere = (info->flags & PA_SINK_HARDWARE) != 0 ||
                                           pa_proplist_contains(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE) == 1;
          // How far ahead the output has made its sound, and the least latency its streams ask.
          answer->output->heldUsec = info->latency;
          answer->output->askedUsec = info->configured_latency;
        }
        pa_threaded_mainloop_signal(answer->connection->loop, 0);
      },
      &answer);
  if (operation == nullptr || !c.finishLocked(operation) || answer.output->name.isEmpty())
    return std::nullopt;

  operation = pa_context_get_sink_input_info_list(
      c.context,
      [](pa_context*, const pa_sink_input_info* info, int, void* userdata) {
        auto* answer = static_cast<Answer*>(userdata);
        if (info != nullptr && info->sink == answer->output->index && info->corked == 0)
          answer->output->playedInto = true;
        pa_threaded_mainloop_signal(answer->connection->loop, 0);
      },
      &answer);
  if (operation == nullptr || !c.finishLocked(operation))
    return std::nullopt;
  return answer.output;
}

// With the loop locked: suspends or resumes the output; false when the server refused.
bool suspendOutputLocked(PulseServer::Connection& c, std::uint32_t output, bool suspend) {
  struct Answer {
    PulseServer::Connection* connection;
    bool success = false;
  } answer{&c};
  pa_operation* operation = pa_context_suspend_sink_by_index(
      c.context, output, suspend ? 1 : 0,
      [](pa_context*, int success, void* userdata) {
        auto* answer = static_cast<Answer*>(userdata);
        answer->success = success != 0;
        pa_threaded_mainloop_signal(answer->connection->loop, 0);
      },
      &answer);
  return operation != nullptr && c.finishLocked(operation) && answer.success;
}

} // namespace

bool PulseRecordStream::restartHeldOutput() {
  Stream& s = *m_stream;
  PulseServer::Connection& c = *s.connection;
  pa_threaded_mainloop_lock(c.loop);
  std::optional<MonitoredOutput> output;
  if (s.stream != nullptr && s.ready && !c.lost && pa_context_get_state(c.context) == PA_CONTEXT_READY)
    output = monitoredOutputLocked(c, pa_stream_get_device_index(s.stream));
  // Only an output that keeps its own time holds sound back so (a device or a filter goes
  // back to the latency asked at once), and one that something plays into is left alone:
  // suspending it would cut into what it plays. A few milliseconds are no hold.
  const bool held = output && !output->playsElsewhere && !output->playedInto &&
                    output->heldUsec > output->askedUsec + heldMarginUsec;
  bool restarted = false;
  if (held) {
    restarted = suspendOutputLocked(c, output->index, true);
    // Resumed even when the suspension seemed to fail: the output must not stay silent.
    restarted = suspendOutputLocked(c, output->index, false) && restarted;
  }
  pa_threaded_mainloop_unlock(c.loop);
  if (held)
    qCInfo(audioLog) << "the output" << output->name << "had made" << output->heldUsec / 1000
                     << "ms of its sound ahead where" << output->askedUsec / 1000 << "ms are asked;"
                     << (restarted ? "started it again" : "the server did not let it start again");
  return restarted;
}

QString PulseRecordStream::sourceName() const {
  pa_threaded_mainloop_lock(m_stream->connection->loop);
  QString name;
  if (m_stream->stream != nullptr && m_stream->ready)
    name = QString::fromUtf8(pa_stream_get_device_name(m_stream->stream));
  pa_threaded_mainloop_unlock(m_stream->connection->loop);
  return name;
}

std::optional<std::uint64_t> PulseRecordStream::recordedFrames(std::chrono::milliseconds limit) const {
  Stream& s = *m_stream;
  PulseServer::Connection& c = *s.connection;
  struct Answer {
    pa_threaded_mainloop* loop;
    bool success = false;
  } answer{c.loop};
  std::optional<std::uint64_t> frames;
  pa_threaded_mainloop_lock(c.loop);
  pa_operation* operation =
      s.stream != nullptr && s.ready
          ? pa_stream_update_timing_info(
                s.stream,
                [](pa_stream*, int success, void* userdata) {
                  auto* answer = static_cast<Answer*>(userdata);
                  answer->success = success != 0;
                  pa_threaded_mainloop_signal(answer->loop, 0);
                },
                &answer)
          : nullptr;
  if (operation != nullptr) {
    const bool answered = c.finishLocked(operation, limit);
    const pa_timing_info* timing =
        answered && answer.success ? pa_stream_get_timing_info(s.stream) : nullptr;
    if (timing != nullptr && timing->write_index_corrupt == 0 && timing->write_index >= 0) {
      // The server's write index counts what reached the stream; the source's latency is
      // audio already recorded on its way there.
      const auto bytesPerFrame = static_cast<std::int64_t>(sizeof(float)) * s.options.channelCount;
      frames = static_cast<std::uint64_t>(timing->write_index / bytesPerFrame) +
               static_cast<std::uint64_t>(std::llround(static_cast<double>(timing->source_usec) *
                                                       s.options.sampleRateHz / 1e6));
    }
  }
  pa_threaded_mainloop_unlock(c.loop);
  return frames;
}

} // namespace tov
