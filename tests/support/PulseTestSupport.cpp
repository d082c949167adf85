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
  return QStringLiteral("source_name=colloquay_test_mic file=%1 format=s16le rate=%2 channels=1")
      .arg(fifo)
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

TestMicrophone::TestMicrophone(int rateHz)
    : m_rateHz(rateHz), m_fifo(m_dir.filePath(QStringLiteral("mic.fifo"))) {
  Q_ASSERT_X(rateHz > 0 && 16000 % rateHz == 0 && rateHz % 50 == 0, "TestMicrophone",
             "a rate that divides the speech's 16 kHz into whole 20 ms blocks");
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
  pactl({QStringLiteral("set-default-source"), QStringLiteral("colloquay_test_mic")});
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
  auto next = std::chrono::steady_clock::now();
  while (!m_stop) {
    std::this_thread::sleep_until(next);
    // Every block whose time has come, each once the source has read the ones before: a
    // feeder held up by a busy machine catches up, as a sound card's buffer keeps what the
    // server has not read yet, and the microphone speaks in real time however late this
    // thread runs.
    while (!m_stop && next <= std::chrono::steady_clock::now()) {
      next += std::chrono::milliseconds(20);
      if (!feedBlock()) {
        // Nobody takes the speech: what was owed is gone, as with a real microphone.
        next = std::max(next, std::chrono::steady_clock::now());
        break;
      }
    }
  }
  std::lock_guard lock(m_feedMutex);
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
}

bool TestMicrophone::feedBlock() {
  using namespace std::chrono_literals;
  // How long a full pipe waits before the server is asked whether anyone records, and how
  // long speech waits for a source that is recorded from but held up by a busy machine (what
  // a sound card's buffer would hold).
  constexpr auto patience = 50ms;
  constexpr auto cardBuffer = 2s;
  const std::vector<std::int16_t>& speech = recordedSpeech16();
  // 20 ms, every sample of the speech or, at a lower rate, every n-th.
  std::vector<std::int16_t> block(static_cast<std::size_t>(m_rateHz / 50));
  const std::int64_t step = 16000 / m_rateHz;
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
      if (::ioctl(m_fd, FIONREAD, &unread) != 0 || unread <= 2 * bytes) {
        const auto size = static_cast<std::int64_t>(speech.size());
        for (std::size_t i = 0; i < block.size(); ++i)
          block[i] = speech[static_cast<std::size_t>(
              ((m_framesWritten + static_cast<std::int64_t>(i)) * step) % size)];
        // Below the pipe's atomic size: the block goes in whole or not at all, and the feed
        // moves on only when it went in, so it stays one unbroken loop of the speech.
        const ssize_t written = ::write(m_fd, block.data(), static_cast<std::size_t>(bytes));
        if (written == bytes) {
          m_framesWritten += static_cast<std::int64_t>(block.size());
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

bool TestMicrophone::isRecordedFrom() const {
  QString sources;
  if (!runPactl({QStringLiteral("list"), QStringLiteral("sources"), QStringLiteral("short")}, sources))
    return false;
  for (const QString& line : sources.split(QLatin1Char('\n'))) {
    const QStringList fields = line.trimmed().split(QLatin1Char('\t'));
    if (fields.size() >= 3 && fields[1] == QLatin1String("colloquay_test_mic"))
      return fields.last() == QLatin1String("RUNNING");
  }
  return false;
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

void playSound(const std::vector<SoundStretch>& stretches, double frequencyHz) {
  const int rate = 48000;
  std::size_t frames = 0;
  for (const SoundStretch& stretch : stretches)
    frames += static_cast<std::size_t>(stretch.seconds * rate);
  QByteArray data(static_cast<qsizetype>(frames * 2 * sizeof(float)), Qt::Uninitialized);
  auto* out = reinterpret_cast<float*>(data.data());
  std::size_t at = 0;
  for (const SoundStretch& stretch : stretches) {
    const auto length = static_cast<std::size_t>(stretch.seconds * rate);
    for (std::size_t i = 0; i < length; ++i, ++at) {
      const float value =
          stretch.tone ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * frequencyHz * static_cast<double>(i) / rate))
                       : 0.0f;
      out[2 * at] = value;
      out[2 * at + 1] = value;
    }
  }
  QProcess player;
  player.start(QStringLiteral("paplay"),
               {QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                QStringLiteral("--device=colloquay_speakers"),
                // Asked for explicitly, the player's latency leaves the sink's to the capture
                // (left to the server, the sink is set up again as the player connects and
                // the first part of the sound may be cut); two seconds of it keep the stream
                // fed while a busy machine holds the player up.
                QStringLiteral("--latency-msec=2000")});
  ASSERT_TRUE(player.waitForStarted(5000));
  player.write(data);
  player.closeWriteChannel();
  ASSERT_TRUE(player.waitForFinished(static_cast<int>(static_cast<double>(frames) / rate * 1000) + 10000));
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
