#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace tov {

class AppModel;
enum class MeetingAudioState;

// The strip along the bottom of a meeting's page that plays its recorded audio: nothing
// (taking no space), a one-line message, or the controls (play/pause, position slider,
// position and length, rate menu, and "跟随" while the owner's follow flag is off). It
// never loads audio: it reads the model's one player and `audioState` and calls play,
// pause, seek and rate. Dragging the slider only moves the slider and the time text; the
// player seeks once, when the slider is let go. Main thread.
class PlayerBar : public QWidget {
  Q_OBJECT
public:
  enum class Face { hidden, message, controls };

  explicit PlayerBar(AppModel& model, QWidget* parent = nullptr);
  ~PlayerBar() override;

  // A player error (its own text: a file that will not open, or playback that would not
  // start) before the audio state; then none hides the bar, purged says so.
  [[nodiscard]] static Face faceFor(const QString& playerError, MeetingAudioState state);

  // The owner's follow-playback flag; "跟随" shows while it is off.
  void setFollow(bool follow);
  [[nodiscard]] bool follow() const { return m_follow; }

  [[nodiscard]] Face face() const { return m_face; }
  [[nodiscard]] QString messageText() const;
  [[nodiscard]] QString timeText() const;
  [[nodiscard]] bool isScrubbing() const { return m_scrubbing; }
  [[nodiscard]] QSlider* slider() const { return m_slider; }
  [[nodiscard]] QToolButton* playButton() const { return m_play; }
  [[nodiscard]] QToolButton* rateButton() const { return m_rate; }
  [[nodiscard]] QPushButton* followButton() const { return m_followButton; }

Q_SIGNALS:
  // "跟随" was pressed: the owner turns its flag on.
  void followRequested();

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void refresh();
  void refreshPosition();
  void rebuildRateMenu();
  void beginScrub();
  void scrubTo(int value);
  void endScrub();

  AppModel& m_model;
  bool m_follow = true;
  Face m_face = Face::hidden;
  bool m_scrubbing = false;
  double m_scrubValue = 0;  // ms, while scrubbing
  // True while the bar itself moves the slider, so that only the user's moves count.
  bool m_settingSlider = false;

  QLabel* m_message;
  QWidget* m_controls;
  QToolButton* m_play;
  QSlider* m_slider;
  QLabel* m_time;
  QToolButton* m_rate;
  QPushButton* m_followButton;
};

} // namespace tov
