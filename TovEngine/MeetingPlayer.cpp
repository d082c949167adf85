#include "TovEngine/MeetingPlayer.h"

#include "TovAudio/TrackMixer.h"
#include "TovCore/Meeting/PlaybackRate.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/Error.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/ProcessExit.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingAudioAsset.h"
#include "TovEngine/PlaybackAudioSessionPort.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <cmath>

namespace tov {

namespace {

constexpr std::chrono::milliseconds tickInterval{200};
// Output buffered ahead of the speaker: short, so a start is heard soon and the position
// follows closely.
constexpr std::chrono::milliseconds outputBuffer{100};

// The mix as the audio output pulls it (on the main thread, where the sink lives).
class MixDevice final : public QIODevice {
public:
  explicit MixDevice(TrackMixer& mixer) : m_mixer(mixer) {}

  [[nodiscard]] bool isSequential() const override { return true; }
  [[nodiscard]] bool atEnd() const override { return m_mixer.atEnd(); }

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const int frameBytes = m_mixer.outputFormat().channelCount * static_cast<int>(sizeof(float));
    try {
      return m_mixer.read(reinterpret_cast<float*>(data), maxSize / frameBytes) * frameBytes;
    } catch (const std::exception& error) {
      // A file that breaks part-way ends the stream where it broke.
      qCWarning(engineLog) << "playback stopped: the tracks cannot be read on:" << error.what();
      return 0;
    }
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  TrackMixer& m_mixer;
};

std::int64_t roundedMs(double ms) {
  return static_cast<std::int64_t>(std::llround(ms));  // halves away from zero
}

} // namespace

struct MeetingPlayer::Resources {
  std::shared_ptr<TrackMixer> mixer;
  std::unique_ptr<MixDevice> device;
  std::unique_ptr<QAudioSink> sink;
};

MeetingPlayer::MeetingPlayer(std::shared_ptr<PlaybackAudioSessionPort> port, QObject* parent)
    : QObject(parent),
      m_port(port ? std::move(port) : std::make_shared<NoopPlaybackAudioSessionPort>()) {
  const float stored = QSettings().value(playbackRateSettingsKey(), 0.0f).toFloat();
  m_rate = PlaybackRate::snapped(stored > 0 ? stored : 1.0f);
  m_tick.setInterval(tickInterval);
  connect(&m_tick, &QTimer::timeout, this, &MeetingPlayer::tick);
}

MeetingPlayer::~MeetingPlayer() {
  tearDown();
}

QCoro::Task<void> MeetingPlayer::load(QStringList trackFiles) {
  reset();
  const std::int64_t generation = ++m_loadGeneration;
  setErrorText({});
  QPointer<MeetingPlayer> self(this);
  // The opening swallows its own failure, so no exception crosses the await (a lambda
  // capture inside a co_await in a try block is miscompiled by g++ 12). Unreadable files
  // are passed over; a track's segments play end to end.
  QCoro::Task<std::shared_ptr<TrackMixer>> opening =
      onWorkerThread([files = std::move(trackFiles)]() -> std::shared_ptr<TrackMixer> {
        try {
          const MeetingAudioComposition composition =
              MeetingAudioAsset::makeComposition(files, CompositionMode::tolerant);
          return std::make_shared<TrackMixer>(composition.tracks, TrackMixer::Options{});
        } catch (const std::exception& error) {
          qCWarning(engineLog) << "the meeting's audio cannot be opened:" << error.what();
          return nullptr;
        }
      });
  std::shared_ptr<TrackMixer> mixer = co_await std::move(opening);
  // A reset or a newer load meanwhile drops this one's outcome, failure included.
  if (!self || m_loadGeneration != generation)
    co_return;
  if (!mixer) {
    setReady(false);
    setErrorText(localized("录音文件无法打开"));
    co_return;
  }
  auto resources = std::make_unique<Resources>();
  resources->mixer = std::move(mixer);
  resources->mixer->setRate(m_rate);
  resources->device = std::make_unique<MixDevice>(*resources->mixer);
  // Unbuffered: a buffer of its own would hand the output audio from before a seek.
  resources->device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  m_resources = std::move(resources);
  setDurationMs(m_resources->mixer->duration().count());
  setPositionMs(0);
  m_outputStartMs = 0;
  setReady(true);
}

void MeetingPlayer::reset() {
  ++m_loadGeneration;
  m_isSeeking = false;
  ++m_seekToken;
  tearDown();
  setPlaying(false);
  setReady(false);
  setErrorText({});
  setPositionMs(0);
  setDurationMs(0);
}

void MeetingPlayer::tearDown() {
  m_tick.stop();
  if (m_resources && m_resources->sink)
    m_resources->sink->stop();
  if (m_hasPlaybackSession) {
    m_hasPlaybackSession = false;
    m_port->deactivate();
  }
  if (m_resources && m_resources->sink)
    m_resources->sink->disconnect(this);
  m_resources.reset();
}

void MeetingPlayer::play() {
  if (!m_resources || !m_isReady)
    return;
  try {
    m_port->activate();
  } catch (const std::exception& error) {
    pause();
    const auto* ours = dynamic_cast<const Error*>(&error);
    setErrorText(localized("无法开始回放：%@", ours ? ours->description() : QString::fromUtf8(error.what())));
    return;
  }
  m_hasPlaybackSession = true;
  setErrorText({});
  if (m_durationMs > 0 && m_positionMs >= m_durationMs - 50)
    seek(0);
  setPlaying(true);
  startOutput();
}

void MeetingPlayer::startOutput() {
  Resources& resources = *m_resources;
  if (resources.sink) {
    resources.sink->disconnect(this);
    resources.sink->stop();
  }
  if (resources.mixer->rate() != m_rate)
    resources.mixer->setRate(m_rate);
  resources.mixer->seek(std::chrono::milliseconds(m_positionMs));
  m_outputStartMs = m_positionMs;
  // A fresh output each time: restarting a stopped one in pull mode stalls after a few
  // rounds with the PulseAudio backend.
  const AudioFormat mixFormat = resources.mixer->outputFormat();
  QAudioFormat format;
  format.setSampleRate(static_cast<int>(mixFormat.sampleRateHz));
  format.setChannelCount(mixFormat.channelCount);
  format.setSampleFormat(QAudioFormat::Float);
  // The output starts Qt's PulseAudio engine, whose teardown at exit can crash.
  ProcessExit::skipLibraryTeardown();
  resources.sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
  resources.sink->setBufferSize(format.bytesForDuration(
      std::chrono::duration_cast<std::chrono::microseconds>(outputBuffer).count()));
  connect(resources.sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    if (state == QAudio::IdleState && m_isPlaying && m_resources && m_resources->mixer->atEnd())
      playedToEnd();
  });
  resources.sink->start(resources.device.get());
  m_tick.start();
}

std::int64_t MeetingPlayer::playedPositionMs() const {
  const double played = static_cast<double>(m_resources->sink->processedUSecs()) / 1000.0;
  return std::min(m_durationMs, m_outputStartMs + roundedMs(played * m_rate));
}

void MeetingPlayer::pause() {
  if (m_resources && m_resources->sink && m_isPlaying) {
    const std::int64_t here = playedPositionMs();
    m_resources->sink->stop();
    if (!m_isSeeking)
      setPositionMs(here);
  }
  m_tick.stop();
  setPlaying(false);
  if (m_hasPlaybackSession) {
    m_hasPlaybackSession = false;
    m_port->deactivate();
  }
}

void MeetingPlayer::togglePlayback() {
  if (m_isPlaying)
    pause();
  else
    play();
}

void MeetingPlayer::seek(std::int64_t ms) {
  if (!m_resources || !m_isReady)
    return;
  const std::int64_t target = std::max<std::int64_t>(0, std::min(ms, m_durationMs));
  const std::int64_t token = ++m_seekToken;
  m_isSeeking = true;
  setPositionMs(target);
  if (m_isPlaying)
    startOutput();
  else
    m_resources->mixer->seek(std::chrono::milliseconds(target));
  // The mix is at the target now; the seek completes on the next turn of the loop, so that
  // a later seek in the same turn supersedes it.
  QMetaObject::invokeMethod(this, [this, token] { seekCompleted(token); }, Qt::QueuedConnection);
}

void MeetingPlayer::seekCompleted(std::int64_t token) {
  if (m_seekToken == token)
    m_isSeeking = false;
}

void MeetingPlayer::playFrom(std::int64_t ms) {
  seek(ms);
  play();
}

void MeetingPlayer::setRate(float rate) {
  const float snapped = PlaybackRate::snapped(rate);
  if (snapped != m_rate) {
    m_rate = snapped;
    Q_EMIT rateChanged();
  }
  QSettings().setValue(playbackRateSettingsKey(), snapped);
  if (m_isPlaying && m_resources) {
    if (!m_isSeeking)
      setPositionMs(playedPositionMs());
    startOutput();
  }
}

void MeetingPlayer::tick() {
  if (!m_resources || !m_isPlaying || m_isSeeking)
    return;
  setPositionMs(playedPositionMs());
}

void MeetingPlayer::playedToEnd() {
  pause();
  setPositionMs(m_durationMs);
}

void MeetingPlayer::setReady(bool value) {
  if (std::exchange(m_isReady, value) != value)
    Q_EMIT isReadyChanged();
}

void MeetingPlayer::setErrorText(const QString& value) {
  if (std::exchange(m_errorText, value) != value)
    Q_EMIT errorTextChanged();
}

void MeetingPlayer::setPlaying(bool value) {
  if (std::exchange(m_isPlaying, value) != value)
    Q_EMIT isPlayingChanged();
}

void MeetingPlayer::setPositionMs(std::int64_t value) {
  if (std::exchange(m_positionMs, value) != value)
    Q_EMIT positionMsChanged();
}

void MeetingPlayer::setDurationMs(std::int64_t value) {
  if (std::exchange(m_durationMs, value) != value)
    Q_EMIT durationMsChanged();
}

} // namespace tov
