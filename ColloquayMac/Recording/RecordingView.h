#pragma once

#include "ColloquayMac/Model/StoreFollower.h"
#include "ColloquayMac/Recording/RecordingWidgets.h"
#include "ColloquayMac/Recording/TranscriptJump.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tov {

class AppModel;
class LiveOutlinePanel;
class QueueStatusBanner;
class TrackMeters;
class TranscriptList;

// The screen of the meeting being recorded: the running time, a capture warning, the level
// meters, the queue banner, the transcript as it grows and, when the meeting's live outline
// is on, the live outline beside it, whose topics move the transcript to their time. Its
// one command, after the confirmation "结束这场录音？", selects exactly this meeting in the
// sidebar and stops the recording through the model.
//
// The main window builds it for the recording phase and keeps it through stopping, only
// setting `isStopping`. It follows the meeting's snapshot and stored outline while it lives;
// a failing stream is reported once through the model's error message, and the last value
// stays. Main thread.
class RecordingView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool isStopping READ isStopping WRITE setStopping)
public:
  static constexpr int outlineWidth = 320;

  RecordingView(AppModel& model, const QString& meetingID, CaptureMode mode,
                const QDateTime& startedAt, std::function<void()> openSettings,
                QWidget* parent = nullptr);
  ~RecordingView() override;

  [[nodiscard]] bool isStopping() const { return m_isStopping; }
  void setStopping(bool stopping);

  // What the live outline's on-jump action does: a new jump to `ms`, token fresh.
  void jumpTo(std::int64_t ms);
  // Back to the newest segment ("回到最新").
  void clearJump();

  [[nodiscard]] const QString& meetingID() const { return m_meetingID; }
  [[nodiscard]] const std::optional<MeetingSnapshot>& snapshot() const { return m_snapshot; }
  [[nodiscard]] const std::optional<StoredOutline>& outline() const { return m_outline; }
  [[nodiscard]] const std::optional<TranscriptJump>& jump() const { return m_jump; }
  [[nodiscard]] QString elapsedText() const;
  [[nodiscard]] TranscriptList& transcript() const { return *m_transcript; }
  [[nodiscard]] TrackMeters& meters() const { return *m_meters; }
  [[nodiscard]] QueueStatusBanner& banner() const { return *m_banner; }
  // None while the outline column is not shown.
  [[nodiscard]] LiveOutlinePanel* outlinePanel() const { return m_outlinePanel; }
  // The stop confirmation while it is open, else none.
  [[nodiscard]] QMessageBox* stopConfirmation() const;
  // Whether the meeting's speech service leaves its words untranscribed (the on-device one in
  // a language its engine has no model for); none until the engine has answered.
  [[nodiscard]] std::optional<bool> untranscribed() const { return m_untranscribed; }

private:
  void tick();
  void scheduleTick();
  void showCaptureWarning();
  void applySnapshot(std::optional<MeetingSnapshot> snapshot);
  void applyOutline(std::optional<StoredOutline> outline);
  void showOutlineColumn();
  void refreshUntranscribed();
  void confirmStop();
  void stop();

  AppModel& m_model;
  const QString m_meetingID;
  const CaptureMode m_mode;
  const QDateTime m_startedAt;
  bool m_isStopping = false;
  std::optional<MeetingSnapshot> m_snapshot;
  std::optional<StoredOutline> m_outline;
  std::optional<TranscriptJump> m_jump;
  std::optional<bool> m_untranscribed;
  QString m_configID;                      // the meeting's speech service, once known
  RecordingWidgets::UntranscribedCheck m_untranscribedCheck{this};

  QLabel* m_elapsed;
  QTimer* m_ticker;
  QWidget* m_stoppingIndicator;
  QPushButton* m_stopButton;
  QLabel* m_warning;
  TrackMeters* m_meters;
  QueueStatusBanner* m_banner;
  QPushButton* m_backToLatest;
  TranscriptList* m_transcript;
  QWidget* m_outlineColumn = nullptr;
  LiveOutlinePanel* m_outlinePanel = nullptr;
  QPointer<QMessageBox> m_confirmation;

  StoreFollower<std::optional<MeetingSnapshot>> m_snapshotFollower;
  StoreFollower<std::optional<StoredOutline>> m_outlineFollower;
};

} // namespace tov
