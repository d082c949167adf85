#include "support/PulseTestSupport.h"

#include "support/AsyncTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tov::test {

namespace {

QString pipeSourceArguments(const QString& fifo, int rateHz) {
  return QStringLiteral("source_name=%1 file=%2 format=s16le rate=%3 channels=1")
      .arg(TestMicrophone::source, fifo)
      .arg(rateHz);
}

// Why the daemon went or stuck: its errors logged from `from` on, or else its last lines.
QString logEnd(const QString& path, qint64 from) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
    return QStringLiteral("(no log)");
  const QStringList lines = QString::fromUtf8(file.readAll()).trimmed().split(QLatin1Char('\n'));
  const QStringList errors = lines.filter(QRegularExpression(QStringLiteral("^E: ")));
  const QStringList& told = errors.isEmpty() ? lines : errors;
  return told.mid(std::max<qsizetype>(0, told.size() - 4)).join(QStringLiteral(" | "));
}

} // namespace

int boundUnixSocket(const QString& path, int type) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (static_cast<std::size_t>(name.size()) >= sizeof(where.sun_path))
    return -1;
  std::memcpy(where.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  QFile::remove(path);
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0)
    return fd;
  const int error = errno;
  if (fd >= 0)
    ::close(fd);
  errno = error;
  return -1;
}

const std::vector<float>& recordedSpeech() {
  static const std::vector<float> speech = [] {
    QFile file(recordedSpeechPath());
    std::vector<float> samples;
    if (!file.open(QIODevice::ReadOnly))
      return samples;
    const QByteArray bytes = file.readAll();
    samples.resize(static_cast<std::size_t>(bytes.size()) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      std::int16_t value = 0;
      std::memcpy(&value, bytes.constData() + 2 * i, 2);
      samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
  }();
  return speech;
}

AudioCapture::BufferHandler TrackCollector::handler() {
  return [this](Track track, PcmBuffer buffer) {
    const AudioFormat& format = buffer.format();
    std::lock_guard lock(m_mutex);
    auto known = m_formats.find(track);
    if (known == m_formats.end())
      m_formats[track] = format;
    else if (known->second != format)
      ++m_formatChanges[track];
    auto& out = m_samples[track];
    const auto samples = buffer.samples<float>(0);
    const auto channels = static_cast<std::size_t>(format.channelCount);
    for (std::size_t frame = 0; frame + channels <= samples.size(); frame += channels) {
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c)
        sum += samples[frame + c];
      out.push_back(sum / static_cast<float>(channels));
    }
  };
}

std::vector<float> TrackCollector::samples(Track track) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_samples.find(track);
  return it == m_samples.end() ? std::vector<float>{} : it->second;
}

double TrackCollector::seconds(Track track) const {
  std::lock_guard lock(m_mutex);
  const auto format = m_formats.find(track);
  const auto samples = m_samples.find(track);
  if (format == m_formats.end() || samples == m_samples.end())
    return 0;
  return static_cast<double>(samples->second.size()) / format->second.sampleRateHz;
}

AudioFormat TrackCollector::format(Track track) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_formats.find(track);
  return it == m_formats.end() ? AudioFormat{} : it->second;
}

int TrackCollector::formatChanges(Track track) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_formatChanges.find(track);
  return it == m_formatChanges.end() ? 0 : it->second;
}

TestMicrophone::TestMicrophone(int rateHz, Feed fed, double clockPpm)
    : m_rateHz(rateHz), m_feed(fed), m_clockPpm(clockPpm), m_fifo(m_dir.filePath(QStringLiteral("mic.fifo"))) {
  Q_ASSERT_X(rateHz > 0 && 16000 % rateHz == 0 && rateHz % (fed == Feed::speech ? 50 : 200) == 0, "TestMicrophone",
             "a rate that divides the speech's 16 kHz into whole blocks of 20 ms (of 5 ms for tones)");
  const QStringList modules = pactl({QStringLiteral("list"), QStringLiteral("modules"),
                                     QStringLiteral("short")})
                                  .split(QLatin1Char('\n'));
  for (const QString& line : modules) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() >= 3 && fields[1] == QLatin1String("module-pipe-source") &&
        fields[2].contains(QLatin1String("source_name=colloquay_mic "))) {
      m_scriptMicrophoneArguments = fields[2];
      pactl({QStringLiteral("unload-module"), fields[0]});
    }
  }
  load();
  m_feeder = std::thread([this] { feed(); });
}

TestMicrophone::~TestMicrophone() {
  m_stop = true;
  m_feeder.join();
  unload();
  if (!m_scriptMicrophoneArguments.isEmpty())
    loadScriptMicrophone(m_scriptMicrophoneArguments);
}

void TestMicrophone::load() {
  // A server that was killed left its pipe behind, which the source would not take over.
  if (QFileInfo(m_fifo).exists())
    QFile::remove(m_fifo);
  m_module = pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-pipe-source")} +
                   pipeSourceArguments(m_fifo, m_rateHz).split(QLatin1Char(' ')));
  pactl({QStringLiteral("set-default-source"), source});
}

void TestMicrophone::unload() {
  if (m_module.isEmpty())
    return;
  pactl({QStringLiteral("unload-module"), m_module});
  m_module.clear();
  // The pipe went with the source. Held open, its unread speech would keep the feeder waiting
  // for a reader that never comes, and the pipe of the next source would stay empty.
  std::lock_guard lock(m_feedMutex);
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
}

void TestMicrophone::feed() {
  // 20 ms of speech at a time, on the clock; reopens the pipe whenever the source is gone and
  // comes back. A write into a pipe nobody reads must fail, not end the test process: this
  // thread blocks the signal (and only this thread, so that processes the test starts keep
  // the default).
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  // Each block goes in once its time is over, as a sound card has a block once it has heard
  // it.
  const auto block = lastingOf(static_cast<double>(blockFrames()));
  auto due = std::chrono::steady_clock::now() + block;
  while (!m_stop) {
    std::this_thread::sleep_until(due);
    // Every block whose time has come, each once the source has read the ones before: a
    // feeder held up by a busy machine catches up, as a sound card's buffer keeps what the
    // server has not read yet, and the microphone speaks in real time however late this
    // thread runs.
    while (!m_stop && due <= std::chrono::steady_clock::now()) {
      if (due.time_since_epoch().count() <= m_stalledUntil.load()) {
        // Stalled: this block was never heard.
        due += block;
        continue;
      }
      const bool fed = feedBlock(due);
      due += block;
      if (!fed) {
        // Nobody takes the speech: what was owed is gone, as with a real microphone.
        due = std::max(due, std::chrono::steady_clock::now() + block);
        break;
      }
    }
  }
  std::lock_guard lock(m_feedMutex);
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
}

bool TestMicrophone::feedBlock(TimePoint heardBy) {
  using namespace std::chrono_literals;
  // How long a full pipe waits before the server is asked whether anyone records, and how
  // long speech waits for a source that is recorded from but held up by a busy machine (what
  // a sound card's buffer would hold).
  constexpr auto patience = 50ms;
  constexpr auto cardBuffer = 2s;
  // A block's time of the feed: of the speech every sample or, at a lower rate, every n-th.
  std::vector<std::int16_t> block(static_cast<std::size_t>(blockFrames()));
  const auto start = std::chrono::steady_clock::now();
  auto askAt = start + patience;
  for (;;) {
    {
      std::lock_guard lock(m_feedMutex);
      if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (m_fd < 0)
        return false;
      // Speech nobody takes is gone: while the source does not read, nothing piles up in the
      // pipe to come out later in a burst.
      int unread = 0;
      const auto bytes = static_cast<ssize_t>(block.size() * sizeof(std::int16_t));
      // Up to 40 ms may wait in the pipe.
      const auto waiting = static_cast<ssize_t>(m_rateHz / 25 * static_cast<int>(sizeof(std::int16_t)));
      if (::ioctl(m_fd, FIONREAD, &unread) != 0 || unread <= waiting) {
        fillBlock(block, heardBy);
        // Below the pipe's atomic size: the block goes in whole or not at all, and the feed
        // moves on only when it went in, so it stays one unbroken loop of the speech.
        const ssize_t written = ::write(m_fd, block.data(), static_cast<std::size_t>(bytes));
        if (written == bytes) {
          m_framesWritten += static_cast<std::int64_t>(block.size());
          const auto blockStart = heardBy - lastingOf(static_cast<double>(block.size()));
          if (m_tone && !m_toneHeardAt && m_tone->at < heardBy &&
              blockStart < m_tone->at + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(m_tone->seconds))) {
            // The first block with the tone in it: the tone begins at its moment, or at the
            // block's first frame when the blocks that held its beginning were not taken.
            m_toneHeardAt = std::max(m_tone->at, blockStart);
          }
          return true;
        }
        if (written < 0 && errno == EPIPE) {
          ::close(m_fd);
          m_fd = -1;
        }
        return false;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_stop)
      return false;
    if (now >= askAt) {
      // An idle source reads nothing: without a recording the speech is gone, as with a real
      // microphone. Found idle once, it is not asked again until it has read.
      const std::int64_t taken = framesTaken();
      if (taken == m_idleAt)
        return false;
      if (now >= start + cardBuffer || !isRecordedFrom()) {
        m_idleAt = taken;
        return false;
      }
      askAt = now + patience;
    }
    std::this_thread::sleep_for(2ms);
  }
}

std::int64_t TestMicrophone::blockFrames() const {
  // Tones in short blocks: the server knows when a block went into the pipe, not when within
  // it its frames were heard, and a microphone's tracks must lie within 20 ms of another's.
  return m_rateHz / (m_feed == Feed::speech ? 50 : 200);
}

std::chrono::steady_clock::duration TestMicrophone::lastingOf(double frames) const {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(frames / (m_rateHz * (1.0 + m_clockPpm * 1e-6))));
}

void TestMicrophone::fillBlock(std::vector<std::int16_t>& block, TimePoint heardBy) const {
  if (m_feed == Feed::speech) {
    const std::vector<std::int16_t>& speech = recordedSpeech16();
    const std::int64_t step = 16000 / m_rateHz;
    const auto size = static_cast<std::int64_t>(speech.size());
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = speech[static_cast<std::size_t>(((m_framesWritten + static_cast<std::int64_t>(i)) * step) % size)];
    return;
  }
  // The block holds the frames heard in its time up to `heardBy`.
  for (std::size_t i = 0; i < block.size(); ++i) {
    double value = 0;
    if (m_feed == Feed::tonesOverAHum)
      value = 0.05 * std::sin(2.0 * M_PI * 100.0 * static_cast<double>(m_framesWritten + static_cast<std::int64_t>(i)) /
                              m_rateHz);
    if (m_tone) {
      const double heard = std::chrono::duration<double>(heardBy - lastingOf(static_cast<double>(block.size() - i)) -
                                                         m_tone->at)
                               .count();
      if (heard >= 0 && heard < m_tone->seconds)
        value += 0.5 * std::sin(2.0 * M_PI * m_tone->frequencyHz * heard);
    }
    block[i] = static_cast<std::int16_t>(std::lround(value * 32767.0));
  }
}

void TestMicrophone::stall(std::chrono::milliseconds length) {
  m_stalledUntil = (std::chrono::steady_clock::now() + length).time_since_epoch().count();
}

void TestMicrophone::toneAt(TimePoint at, double seconds, double frequencyHz) {
  std::lock_guard lock(m_feedMutex);
  m_tone = Tone{at, seconds, frequencyHz};
  m_toneHeardAt.reset();
}

std::optional<TestMicrophone::TimePoint> TestMicrophone::toneHeardAt() const {
  std::lock_guard lock(m_feedMutex);
  return m_toneHeardAt;
}

bool TestMicrophone::isRecordedFrom() const {
  return sourceIsRecordedFrom(source);
}

bool sourceIsRecordedFrom(const QString& source) {
  QString sources;
  if (!runPactl({QStringLiteral("list"), QStringLiteral("sources"), QStringLiteral("short")}, sources))
    return false;
  for (const QString& line : sources.split(QLatin1Char('\n'))) {
    const QStringList fields = line.trimmed().split(QLatin1Char('\t'));
    if (fields.size() >= 3 && fields[1] == source)
      return fields.last() == QLatin1String("RUNNING");
  }
  return false;
}

double sourceLatencySeconds(const QString& source) {
  QString sources;
  if (!runPactl({QStringLiteral("list"), QStringLiteral("sources")}, sources))
    return 0;
  bool inSource = false;
  for (const QString& line : sources.split(QLatin1Char('\n'))) {
    if (line.trimmed().startsWith(QLatin1String("Name: ")))
      inSource = line.trimmed() == QLatin1String("Name: ") + source;
    const qsizetype at = line.indexOf(QLatin1String("configured "));
    if (inSource && at >= 0)
      return line.mid(at + 11).section(QLatin1Char(' '), 0, 0).toDouble() / 1e6;
  }
  return 0;
}

SharedSoundRig::SharedSoundRig(QString speakers, bool withMicrophone)
    : m_speakers(std::move(speakers)), m_withMicrophone(withMicrophone) {
  (void)runPactl({QStringLiteral("get-default-source")}, m_previousSource);
  (void)runPactl({QStringLiteral("get-default-sink")}, m_previousSink);
  reload();
}

SharedSoundRig::~SharedSoundRig() {
  QString ignored;
  for (const QString& module : {m_microphoneModule, m_headphonesModule})
    if (!module.isEmpty())
      (void)runPactl({QStringLiteral("unload-module"), module}, ignored);
  if (!m_previousSource.isEmpty())
    (void)runPactl({QStringLiteral("set-default-source"), m_previousSource}, ignored);
  if (!m_previousSink.isEmpty())
    (void)runPactl({QStringLiteral("set-default-sink"), m_previousSink}, ignored);
}

void SharedSoundRig::unloadMicrophone() {
  if (m_microphoneModule.isEmpty())
    return;
  pactl({QStringLiteral("unload-module"), m_microphoneModule});
  m_microphoneModule.clear();
}

void SharedSoundRig::loadMicrophone() {
  if (!m_microphoneModule.isEmpty())
    return;
  m_microphoneModule =
      pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
             QStringLiteral("source_name=") + microphone,
             QStringLiteral("master=") + m_speakers + QStringLiteral(".monitor")});
  pactl({QStringLiteral("set-default-source"), microphone});
}

void SharedSoundRig::switchToHeadphones() {
  m_onHeadphones = true;
  pactl({QStringLiteral("set-default-sink"), headphones});
}

void SharedSoundRig::plugInHeadphones() {
  pactl({QStringLiteral("unload-module"), m_headphonesModule});
  m_headphonesModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=") + headphones});
  switchToHeadphones();
}

QString SharedSoundRig::output() const {
  return m_onHeadphones ? headphones : m_speakers;
}

QStringList SharedSoundRig::outputs() const {
  return m_onHeadphones ? QStringList{m_speakers, headphones} : QStringList{m_speakers};
}

void SharedSoundRig::reload() {
  m_microphoneModule.clear();
  m_headphonesModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=") + headphones});
  pactl({QStringLiteral("set-default-sink"), output()});
  if (m_withMicrophone)
    loadMicrophone();
}

bool SharedSoundRig::microphoneRecorded() const {
  return sourceIsRecordedFrom(microphone);
}

SoundMeter::SoundMeter(double rateHz, float threshold, double quietSeconds)
    : m_rate(rateHz), m_threshold(threshold), m_quietSamples(static_cast<std::int64_t>(quietSeconds * rateHz)) {}

void SoundMeter::take(const float* samples, std::size_t count) {
  // Steps far above the signal's own: three times the largest on either side.
  constexpr double audible = 3.0;
  constexpr std::size_t keptSteps = 1000;
  for (std::size_t i = 0; i < count; ++i) {
    const double sample = samples[i];
    const std::int64_t index = m_samples++;
    if (std::abs(sample) > m_threshold) {
      if (m_lastLoud < 0 || index - m_lastLoud > m_quietSamples)
        m_onsets.push_back(static_cast<double>(index) / m_rate);
      m_lastLoud = index;
    }
    if (index > 0) {
      std::copy(m_steps + 1, m_steps + 5, m_steps);
      m_steps[4] = std::abs(sample - m_previous);
      if (index >= 5) {
        const double around = std::max({m_steps[0], m_steps[1], m_steps[3], m_steps[4], 1e-4});
        const double ratio = m_steps[2] / around;
        m_worstStep = std::max(m_worstStep, ratio);
        if (ratio > audible && m_audibleStepsAt.size() < keptSteps)
          // The step in the middle came two samples ago.
          m_audibleStepsAt.push_back(static_cast<double>(index - 2) / m_rate);
      }
    }
    m_previous = sample;
  }
}

std::vector<double> soundOnsets(const std::vector<float>& samples, double rateHz, float threshold,
                                double quietSeconds) {
  SoundMeter meter(rateHz, threshold, quietSeconds);
  meter.take(samples.data(), samples.size());
  return meter.onsets();
}

std::int64_t TestMicrophone::framesTaken() const {
  std::lock_guard lock(m_feedMutex);
  int unread = 0;
  if (m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &unread) != 0)
    unread = 0;
  return m_framesWritten - unread / static_cast<int>(sizeof(std::int16_t));
}

PrivateSoundServer::PrivateSoundServer() : m_previousServer(qgetenv("PULSE_SERVER")) {
  qputenv("PULSE_SERVER", address().toUtf8());
}

PrivateSoundServer::~PrivateSoundServer() {
  kill();
  if (m_previousServer.isNull())
    qunsetenv("PULSE_SERVER");
  else
    qputenv("PULSE_SERVER", m_previousServer);
}

QString PrivateSoundServer::address() const {
  return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native"));
}

QString PrivateSoundServer::start() {
  kill();
  const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The daemon says "READY=1" here once its socket takes clients, as it tells a service manager.
  const QString readyPath = m_dir.filePath(QStringLiteral("ready"));
  const int ready = boundUnixSocket(readyPath, SOCK_DGRAM);
  if (ready < 0)
    return QStringLiteral("no socket for the private sound server's readiness: ") +
           QString::fromLocal8Bit(std::strerror(errno));
  const auto closeReady = qScopeGuard([ready] { ::close(ready); });
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  environment.insert(QStringLiteral("HOME"), m_dir.path());
  environment.insert(QStringLiteral("NOTIFY_SOCKET"), readyPath);
  // The daemon stays off every session bus: the script's has its server's name, and without
  // an address it would start one through the display, where the private servers of every
  // test in the run meet and each one after the first exits, its name taken.
  environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("PULSE_SERVER"));
  const QString log = m_dir.filePath(QStringLiteral("pulseaudio.log"));
  const qint64 logStart = QFileInfo(log).size();
  m_daemon = std::make_unique<QProcess>();
  m_daemon->setProcessEnvironment(environment);
  m_daemon->setStandardInputFile(QProcess::nullDevice());
  m_daemon->setStandardOutputFile(QProcess::nullDevice());
  m_daemon->setStandardErrorFile(log, QIODevice::Append);
  m_daemon->start(
      QStringLiteral("pulseaudio"),
      {QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
       QStringLiteral("--use-pid-file=no"), QStringLiteral("-n"),
       QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
           m_dir.filePath(QStringLiteral("native")),
       QStringLiteral("--load=module-null-sink sink_name=colloquay_private_speakers"),
       QStringLiteral("--log-target=stderr")});
  if (!m_daemon->waitForStarted(10000))
    return QStringLiteral("pulseaudio did not start: ") + m_daemon->errorString();
  // Only a hang guard: a daemon that is ready, or gone, is known at once.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 120000) {
    pollfd notice{.fd = ready, .events = POLLIN, .revents = 0};
    if (::poll(&notice, 1, 100) > 0) {
      std::array<char, 256> message{};
      const ssize_t size = ::recv(ready, message.data(), message.size() - 1, 0);
      if (size > 0 && QByteArray(message.data(), size).split('\n').contains("READY=1"))
        return {};
    }
    if (m_daemon->state() == QProcess::NotRunning || m_daemon->waitForFinished(0))
      return QStringLiteral("the private sound server exited before it was ready (exit code %1): %2")
          .arg(QString::number(m_daemon->exitCode()), logEnd(log, logStart));
  }
  return QStringLiteral("the private sound server was not ready within 120 s: ") + logEnd(log, logStart);
}

void PrivateSoundServer::kill() {
  if (!m_daemon)
    return;
  m_daemon->kill();
  m_daemon->waitForFinished(10000);
  m_daemon.reset();
}

const std::vector<std::int16_t>& recordedSpeech16() {
  static const std::vector<std::int16_t> speech = [] {
    std::vector<std::int16_t> samples;
    for (const float value : recordedSpeech())
      samples.push_back(static_cast<std::int16_t>(std::lround(value * 32768.0f)));
    return samples;
  }();
  return speech;
}

std::optional<std::int64_t> feedPositionAfter(const std::vector<std::int16_t>& samples,
                                              std::int64_t near) {
  const std::vector<std::int16_t>& speech = recordedSpeech16();
  const auto length = static_cast<std::int64_t>(speech.size());
  // A tenth of a second at least, so that a quiet stretch cannot fit in many places.
  if (length == 0 || samples.size() < 1600)
    return std::nullopt;
  std::optional<std::int64_t> start;
  for (std::int64_t offset = 0; offset < length; ++offset) {
    std::size_t i = 0;
    while (i < samples.size() &&
           samples[i] == speech[static_cast<std::size_t>((offset + static_cast<std::int64_t>(i)) % length)])
      ++i;
    if (i < samples.size())
      continue;
    if (start)
      return std::nullopt;
    start = offset;
  }
  if (!start)
    return std::nullopt;
  const std::int64_t end = (*start + static_cast<std::int64_t>(samples.size())) % length;
  // The position congruent to `end` that lies within half a loop of `near`.
  std::int64_t shift = ((end - near) % length + length) % length;
  if (shift > length / 2)
    shift -= length;
  return near + shift;
}

struct Playback::Stream {
  static constexpr int rate = 48000;

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_time_event* timer = nullptr;
  // Interleaved stereo at `rate`; where each tone stretch begins, in frames.
  std::vector<float> samples;
  std::vector<std::int64_t> toneStarts;
  // Below: on the stream's thread, or with its loop locked.
  std::size_t writtenFrames = 0;
  bool draining = false;
  bool drained = false;
  bool ended = false;
  // The account asked for and not yet answered; cancelled when the playback goes.
  pa_operation* timing = nullptr;
  QString problem;
  // What the server said of the stream: how much of it had come out of the sink (seconds)
  // at a moment of the monotonic clock.
  struct Reading {
    TimePoint moment;
    double played = 0;
  };
  std::vector<Reading> readings;

  [[nodiscard]] std::int64_t frames() const {
    return static_cast<std::int64_t>(samples.size() / 2);
  }

  void end(const QString& why) {
    if (!drained && problem.isEmpty())
      problem = why;
    ended = true;
    pa_threaded_mainloop_signal(loop, 0);
  }

  // Stream thread: fills what the server asks for; once all is written, the drain ends when
  // it has been played.
  void write(std::size_t bytes) {
    const auto left = static_cast<std::size_t>(frames()) - writtenFrames;
    const std::size_t count = std::min(left, bytes / (2 * sizeof(float)));
    if (count > 0) {
      pa_stream_write(stream, samples.data() + 2 * writtenFrames, count * 2 * sizeof(float), nullptr, 0,
                      PA_SEEK_RELATIVE);
      writtenFrames += count;
    }
    if (writtenFrames == static_cast<std::size_t>(frames()) && !draining) {
      draining = true;
      pa_operation* drain = pa_stream_drain(
          stream,
          [](pa_stream*, int, void* userdata) {
            auto* self = static_cast<Stream*>(userdata);
            self->drained = true;
            pa_threaded_mainloop_signal(self->loop, 0);
          },
          this);
      if (drain != nullptr)
        pa_operation_unref(drain);
    }
  }

  // Stream thread: the server's own account, not the library's interpolation, which a new
  // stream's first moments throw off: what has been read from the stream, less what still
  // waits in the sink, came out of it at the moment the server answered.
  void takeTiming() {
    if (timing != nullptr) {
      pa_operation_unref(timing);
      timing = nullptr;
    }
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (info == nullptr || info->read_index_corrupt != 0 || info->read_index < 0)
      return;
    const auto answeredAgo = std::chrono::system_clock::now() -
                             (std::chrono::system_clock::time_point(std::chrono::seconds(info->timestamp.tv_sec)) +
                              std::chrono::microseconds(info->timestamp.tv_usec));
    const double read = static_cast<double>(info->read_index) / (2 * sizeof(float) * rate);
    readings.push_back({std::chrono::steady_clock::now() -
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(answeredAgo),
                        read - static_cast<double>(info->sink_usec) / 1e6});
  }

  void askForTiming() {
    if (timing != nullptr || stream == nullptr || pa_stream_get_state(stream) != PA_STREAM_READY)
      return;
    timing = pa_stream_update_timing_info(
        stream, [](pa_stream*, int, void* userdata) { static_cast<Stream*>(userdata)->takeTiming(); },
        this);
  }

  // When frame `frame` came out of the sink: from the first readings taken after it had. A
  // later one may have another story: once all is played the stream stands still while the
  // clock goes on, and a sink whose latency grows (a recorder of its monitor gone) counts
  // audio it had played as waiting again.
  [[nodiscard]] std::optional<TimePoint> playedAt(std::int64_t frame) const {
    const double at = static_cast<double>(frame) / rate;
    const double end = static_cast<double>(frames()) / rate;
    std::vector<TimePoint> estimates;
    for (const Reading& reading : readings) {
      if (reading.played < at + 0.005 || reading.played >= end - 0.005)
        continue;
      estimates.push_back(reading.moment - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(reading.played - at)));
      if (estimates.size() == 3)
        break;
    }
    if (estimates.empty())
      return std::nullopt;
    std::sort(estimates.begin(), estimates.end());
    return estimates[estimates.size() / 2];
  }

  [[nodiscard]] bool playedAll() const {
    return toneStarts.empty() || playedAt(toneStarts.back()).has_value();
  }

  ~Stream() {
    if (loop == nullptr)
      return;
    pa_threaded_mainloop_lock(loop);
    if (timer != nullptr)
      pa_threaded_mainloop_get_api(loop)->time_free(timer);
    if (timing != nullptr) {
      pa_operation_cancel(timing);
      pa_operation_unref(timing);
    }
    if (stream != nullptr) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context != nullptr) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    if (context != nullptr)
      pa_context_unref(context);
    pa_threaded_mainloop_free(loop);
  }
};

Playback::Playback(const std::vector<SoundStretch>& stretches, const QString& sink, double frequencyHz,
                   Start start)
    : m_stream(std::make_unique<Stream>()) {
  Stream& s = *m_stream;
  constexpr int rate = Stream::rate;
  for (const SoundStretch& stretch : stretches) {
    const auto length = static_cast<std::size_t>(stretch.seconds * rate);
    if (stretch.tone)
      s.toneStarts.push_back(static_cast<std::int64_t>(s.samples.size() / 2));
    for (std::size_t i = 0; i < length; ++i) {
      const float value =
          stretch.tone ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * frequencyHz * static_cast<double>(i) / rate))
                       : 0.0f;
      s.samples.push_back(value);
      s.samples.push_back(value);
    }
  }
  s.loop = pa_threaded_mainloop_new();
  s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), "Colloquay test playback");
  if (s.context == nullptr) {
    s.problem = QStringLiteral("no sound server connection for the playback");
    s.ended = true;
    return;
  }
  pa_context_set_state_callback(
      s.context,
      [](pa_context* context, void* userdata) {
        auto* self = static_cast<Stream*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state))
          self->end(QStringLiteral("the sound server went: ") +
                    QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        pa_threaded_mainloop_signal(self->loop, 0);
      },
      &s);
  if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(s.loop) < 0) {
    s.problem = QStringLiteral("no sound server for the playback: ") +
                QString::fromUtf8(pa_strerror(pa_context_errno(s.context)));
    s.ended = true;
    return;
  }
  // Waits with the loop locked until `done` holds, the stream ended, or ten seconds passed.
  const auto waitLocked = [&s](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && !s.ended && std::chrono::steady_clock::now() < deadline) {
      pa_threaded_mainloop_unlock(s.loop);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(s.loop);
    }
    return done();
  };
  pa_threaded_mainloop_lock(s.loop);
  if (!waitLocked([&s] { return pa_context_get_state(s.context) == PA_CONTEXT_READY; })) {
    s.end(QStringLiteral("the sound server did not take the playback"));
    pa_threaded_mainloop_unlock(s.loop);
    return;
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 2};
  s.stream = pa_stream_new(s.context, "Colloquay test playback", &spec, nullptr);
  pa_stream_set_state_callback(
      s.stream,
      [](pa_stream* stream, void* userdata) {
        auto* self = static_cast<Stream*>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
          self->end(QStringLiteral("the playback stream ended: ") +
                    QString::fromUtf8(pa_strerror(pa_context_errno(self->context))));
        pa_threaded_mainloop_signal(self->loop, 0);
      },
      &s);
  pa_stream_set_write_callback(
      s.stream, [](pa_stream*, std::size_t bytes, void* userdata) { static_cast<Stream*>(userdata)->write(bytes); },
      &s);
  // Two seconds asked for explicitly keep the stream fed while a busy machine holds this
  // process up, and leave the sink's latency to the capture (left to the server, the sink is
  // set up again as the player connects and the first part of the sound may be cut).
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(2 * rate * 2 * sizeof(float));
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  const QByteArray device = sink.toUtf8();
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                    (start == Start::held ? PA_STREAM_START_CORKED : 0));
  // Held: everything the server will take ahead of playing is written, whatever it made of
  // the length asked for.
  const auto buffered = [&s] {
    return s.writtenFrames == static_cast<std::size_t>(s.frames()) || pa_stream_writable_size(s.stream) == 0;
  };
  if (s.stream == nullptr ||
      pa_stream_connect_playback(s.stream, device.constData(), &attributes, flags, nullptr, nullptr) < 0 ||
      !waitLocked([&s] { return pa_stream_get_state(s.stream) == PA_STREAM_READY; }) ||
      (start == Start::held && !waitLocked(buffered))) {
    s.end(QStringLiteral("the sound server did not play into ") + sink);
    pa_threaded_mainloop_unlock(s.loop);
    return;
  }
  // The server's account of the stream, every 20 ms.
  s.timer = pa_context_rttime_new(
      s.context, pa_rtclock_now(),
      [](pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata) {
        auto* self = static_cast<Stream*>(userdata);
        self->askForTiming();
        pa_context_rttime_restart(self->context, event, pa_rtclock_now() + 20 * PA_USEC_PER_MSEC);
      },
      &s);
  pa_threaded_mainloop_unlock(s.loop);
}

Playback::~Playback() = default;

void Playback::start() {
  Stream& s = *m_stream;
  if (s.loop == nullptr)
    return;
  pa_threaded_mainloop_lock(s.loop);
  if (s.stream != nullptr && !s.ended) {
    if (pa_operation* uncork = pa_stream_cork(s.stream, 0, nullptr, nullptr); uncork != nullptr)
      pa_operation_unref(uncork);
  }
  pa_threaded_mainloop_unlock(s.loop);
}

std::vector<std::optional<Playback::TimePoint>> Playback::finish() {
  Stream& s = *m_stream;
  const auto settled = [&s] {
    if (s.loop == nullptr)
      return true;
    pa_threaded_mainloop_lock(s.loop);
    const bool done = s.ended || (s.drained && s.playedAll());
    pa_threaded_mainloop_unlock(s.loop);
    return done;
  };
  const auto length = std::chrono::duration<double>(static_cast<double>(s.frames()) / Stream::rate);
  if (!eventually(settled, std::chrono::duration_cast<std::chrono::milliseconds>(length) + std::chrono::seconds(30))) {
    pa_threaded_mainloop_lock(s.loop);
    s.end(QStringLiteral("the sound was not played within 30 s of its length"));
    pa_threaded_mainloop_unlock(s.loop);
  }
  std::vector<std::optional<TimePoint>> starts;
  if (s.loop != nullptr)
    pa_threaded_mainloop_lock(s.loop);
  for (const std::int64_t frame : s.toneStarts)
    starts.push_back(s.playedAt(frame));
  if (s.loop != nullptr)
    pa_threaded_mainloop_unlock(s.loop);
  return starts;
}

QString Playback::problem() const {
  Stream& s = *m_stream;
  if (s.loop == nullptr)
    return s.problem;
  pa_threaded_mainloop_lock(s.loop);
  const QString problem = s.problem;
  pa_threaded_mainloop_unlock(s.loop);
  return problem;
}

void playSound(const std::vector<SoundStretch>& stretches, double frequencyHz, const QString& sink) {
  Playback playback(stretches, sink, frequencyHz);
  (void)playback.finish();
  ASSERT_EQ(playback.problem(), QString());
}

void playTone(double seconds, double frequencyHz) {
  playSound({{seconds, true}}, frequencyHz);
}

void startRecording(AudioCapture& capture, AudioCapture::BufferHandler onBuffer) {
  runToEnd(capture.start(std::move(onBuffer)));
  runToEnd(capture.beginRecording());
}

void runFor(std::chrono::milliseconds length) {
  QElapsedTimer timer;
  timer.start();
  processEventsUntil([&] { return timer.elapsed() >= length.count(); });
}

std::vector<std::pair<double, double>> loudRuns(const std::vector<float>& samples, double rateHz,
                                                float threshold) {
  const auto window = static_cast<std::size_t>(rateHz * 0.05);
  std::vector<std::pair<double, double>> runs;
  bool loud = false;
  for (std::size_t start = 0; start + window <= samples.size(); start += window) {
    double sum = 0;
    for (std::size_t i = start; i < start + window; ++i)
      sum += static_cast<double>(samples[i]) * samples[i];
    const bool windowLoud = std::sqrt(sum / static_cast<double>(window)) > threshold;
    const double at = static_cast<double>(start) / rateHz;
    if (windowLoud && !loud)
      runs.emplace_back(at, at);
    if (windowLoud)
      runs.back().second = at + 0.05;
    loud = windowLoud;
  }
  return runs;
}

double bestCorrelation(const std::vector<float>& window, const std::vector<float>& source) {
  double windowEnergy = 0;
  for (const float sample : window)
    windowEnergy += static_cast<double>(sample) * sample;
  double best = 0;
  const std::size_t n = source.size();
  for (std::size_t lag = 0; lag < n; ++lag) {
    double dot = 0;
    double sourceEnergy = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
      const double s = source[(lag + i) % n];
      dot += s * window[i];
      sourceEnergy += s * s;
    }
    if (sourceEnergy > 0 && windowEnergy > 0)
      best = std::max(best, dot / std::sqrt(sourceEnergy * windowEnergy));
  }
  return best;
}

} // namespace tov::test
