#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

namespace tov {

class PlaybackAudioSessionPort;

// The user-defaults key of the last chosen playback rate (a float).
[[nodiscard]] inline QString playbackRateSettingsKey() {
  return QStringLiteral("Colloquay.playbackRate");
}

// Plays a meeting's track files as one mixed stream through the default audio output, at
// a preset rate that keeps the pitch, and publishes its state property by property; a
// property notifies only when its value changes.
//
// Main thread only; only the opening of the files in load() runs on a worker thread.
// Playback pulls the mix on the main thread, where the output lives.
// Nothing throws: failures show in errorText. Operations that need loaded audio do nothing
// without it; pause() and reset() are safe in every state.
class MeetingPlayer : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
  Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionMsChanged)
  Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY durationMsChanged)
  Q_PROPERTY(float rate READ rate NOTIFY rateChanged)

public:
  // Without a port, a NoopPlaybackAudioSessionPort. The rate is the stored one (snapped to
  // a preset), 1 when none greater than 0 is stored.
  explicit MeetingPlayer(std::shared_ptr<PlaybackAudioSessionPort> port = {},
                         QObject* parent = nullptr);
  ~MeetingPlayer() override;

  [[nodiscard]] bool isReady() const { return m_isReady; }
  // Empty for none.
  [[nodiscard]] QString errorText() const { return m_errorText; }
  [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
  [[nodiscard]] std::int64_t positionMs() const { return m_positionMs; }
  [[nodiscard]] std::int64_t durationMs() const { return m_durationMs; }
  [[nodiscard]] float rate() const { return m_rate; }

  // Replaces what is loaded by these track files played side by side (a file that does not
  // open is replaced by its sealed segments end to end, or passed over); ends when the
  // player is ready, the failure ("录音文件无法打开", also when no file has audio) is
  // shown, or a later reset or load made the result stale (then it is dropped, its failure
  // too). Playback does not start.
  QCoro::Task<void> load(QStringList trackFiles);
  void reset();
  // From the position; within 50 ms of the end, from the start.
  void play();
  void pause();
  void togglePlayback();
  // Exactly to `ms`, clamped to 0 and the duration; positionMs shows it at once.
  void seek(std::int64_t ms);
  void playFrom(std::int64_t ms);
  // Snaps to a preset, stores it and, while playing, plays on at it.
  void setRate(float rate);

Q_SIGNALS:
  void isReadyChanged();
  void errorTextChanged();
  void isPlayingChanged();
  void positionMsChanged();
  void durationMsChanged();
  void rateChanged();

private:
  struct Resources;

  void tearDown();
  void tick();
  void playedToEnd();
  void seekCompleted(std::int64_t token);
  // Starts the output afresh from the current position.
  void startOutput();
  [[nodiscard]] std::int64_t playedPositionMs() const;

  void setReady(bool value);
  void setErrorText(const QString& value);
  void setPlaying(bool value);
  void setPositionMs(std::int64_t value);
  void setDurationMs(std::int64_t value);

  std::shared_ptr<PlaybackAudioSessionPort> m_port;
  std::unique_ptr<Resources> m_resources;
  QTimer m_tick;  // the position, every 0.2 s while playing
  bool m_isReady = false;
  QString m_errorText;
  bool m_isPlaying = false;
  std::int64_t m_positionMs = 0;
  std::int64_t m_durationMs = 0;
  float m_rate = 1.0f;
  std::int64_t m_loadGeneration = 0;
  std::int64_t m_seekToken = 0;
  bool m_isSeeking = false;
  bool m_hasPlaybackSession = false;
  // Where in the tracks the output was last started.
  std::int64_t m_outputStartMs = 0;
};

} // namespace tov
