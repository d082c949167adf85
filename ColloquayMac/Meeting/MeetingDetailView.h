#pragma once

#include "ColloquayMac/Model/DetailTab.h"
#include "ColloquayMac/Model/StoreFollower.h"
#include "ColloquayMac/Recording/RecordingWidgets.h"
#include "ColloquayMac/Recording/TranscriptJump.h"
#include "TovStore/Values/MeetingNotes.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QMenu;
class QShortcut;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace tov {

class AppModel;
class NotesPanel;
class OutlineTab;
class PlayerBar;
class QueueStatusBanner;
class SedimentTab;
class SegmentedPicker;
class TranscriptList;
class WrappingText;
enum class CleanupBlocker;

// One meeting's page in the main window: a header (title, time, capture mode, status, and a
// notice after an interrupted recording), the queue banner, a picker of four tabs (notes,
// outline, transcript, knowledge) over the shown tab, the player bar along the bottom, and
// the "更多" menu and "导出" at the top right.
//
// It follows the meeting's snapshot while it lives (a failing stream is reported once), loads
// the meeting's audio into the model's one player when the first snapshot arrives and again
// whenever the meeting passes between busy (recording, finishing) and idle, takes the
// model's detail focus meant for this meeting (a tab, and a transcript time), ties the
// outline and the transcript to playback, and works out whether the recording may be
// deleted now. Without a tab chosen, a completed meeting shows its notes and any other its
// transcript. Going away, it resets the player, unless another meeting's audio was loaded
// meanwhile (the page of the next meeting may load before this one is gone).
//
// The main window makes one per meeting. Main thread; the model outlives the view.
class MeetingDetailView : public QWidget {
  Q_OBJECT
public:
  static constexpr int tabPickerWidth = 360;

  MeetingDetailView(AppModel& model, const QString& meetingID,
                    std::function<void()> openSettings, QWidget* parent = nullptr);
  ~MeetingDetailView() override;

  // The tab shown: the chosen one, else notes for a completed meeting, else the transcript.
  [[nodiscard]] static DetailTab shownTab(const std::optional<DetailTab>& chosen,
                                          const std::optional<MeetingSnapshot>& snapshot);
  // "沉淀", or "沉淀 ●N" while N ≥ 1 candidates wait.
  [[nodiscard]] static QString knowledgeTabTitle(std::optional<std::int64_t> pendingCount);
  // Which audio the view last loaded: none without a snapshot ("-loading"), else whether
  // the meeting was busy or idle. A new key loads again.
  [[nodiscard]] static QString audioTaskKey(const QString& meetingID,
                                            const std::optional<MeetingSnapshot>& snapshot);

  // The picker's choice, as a click on a segment does.
  void chooseTab(DetailTab tab);
  // What the outline's topics and the knowledge items do with a time.
  void outlineJump(std::int64_t ms);
  void knowledgeJump(std::int64_t ms);
  // A tap on a transcript row while the player is ready.
  void transcriptTap(std::int64_t startMs);

  [[nodiscard]] const QString& meetingID() const { return m_meetingID; }
  [[nodiscard]] const std::optional<MeetingSnapshot>& snapshot() const { return m_snapshot; }
  [[nodiscard]] DetailTab shownTab() const { return shownTab(m_tab, m_snapshot); }
  [[nodiscard]] const std::optional<TranscriptJump>& jump() const { return m_jump; }
  [[nodiscard]] bool follow() const { return m_follow; }
  [[nodiscard]] const std::optional<CleanupBlocker>& deleteBlocker() const { return m_deleteBlocker; }
  [[nodiscard]] bool isExportDisabled() const;
  // The segment of the playing position; none while the player is not ready, or stands at
  // the start without playing.
  [[nodiscard]] std::optional<QString> playingSegmentID() const;

  [[nodiscard]] TranscriptList& transcript() const { return *m_transcript; }
  [[nodiscard]] PlayerBar& playerBar() const { return *m_playerBar; }
  [[nodiscard]] QWidget& tabArea() const { return *m_tabArea; }
  // Built once the first snapshot is there (notes, outline) or the tab is first shown.
  [[nodiscard]] NotesPanel* notesPanel() const { return m_notes; }
  [[nodiscard]] OutlineTab* outlineTab() const { return m_outline; }
  [[nodiscard]] SedimentTab* sedimentTab() const { return m_sediment; }
  [[nodiscard]] QMenu& moreMenu() const { return *m_moreMenu; }
  [[nodiscard]] QToolButton& moreButton() const { return *m_moreButton; }
  [[nodiscard]] QToolButton& exportButton() const { return *m_exportButton; }
  // Whether the meeting's speech service leaves its words untranscribed (the on-device one in
  // a language its engine has no model for); none until the engine has answered.
  [[nodiscard]] std::optional<bool> untranscribed() const { return m_untranscribed; }

private:
  void applySnapshot(std::optional<MeetingSnapshot> snapshot);
  void applyDetailFocus();
  void refreshDeleteBlocker();
  void noteBadgesChanged();
  void setFollow(bool follow);
  void startAudioTaskIfKeyChanged();
  QCoro::Task<void> runAudioTask(std::uint64_t generation);

  // Redraws what depends on the state.
  void refresh();
  void refreshHeader();
  void refreshUntranscribed();
  void refreshTabs();
  void refreshTranscriptExtras();
  void refreshPlayback();
  void refreshToolbar();
  void rebuildMoreMenu();
  void ensureLayers();
  [[nodiscard]] QList<TimelineEntry> timeline() const;

  AppModel& m_model;
  const QString m_meetingID;
  std::function<void()> m_openSettings;
  std::optional<MeetingSnapshot> m_snapshot;
  std::optional<DetailTab> m_tab;
  std::optional<TranscriptJump> m_jump;
  bool m_follow = true;
  std::optional<CleanupBlocker> m_deleteBlocker;
  std::optional<NoteBadge> m_noteBadge;
  QString m_audioKey;
  // Counts audio tasks; a task whose count is no longer the newest ends without effect.
  std::uint64_t m_audioGeneration = 0;
  std::optional<bool> m_untranscribed;
  QString m_configID;                      // the meeting's speech service, once known
  RecordingWidgets::UntranscribedCheck m_untranscribedCheck{this};

  QWidget* m_header;
  WrappingText* m_title;
  QLabel* m_importedBadge;
  QLabel* m_meta;
  QLabel* m_interruptedNotice;
  QWidget* m_untranscribedNotice;
  QueueStatusBanner* m_banner;
  SegmentedPicker* m_tabPicker;
  QWidget* m_tabArea;
  QStackedLayout* m_layers;
  NotesPanel* m_notes = nullptr;
  OutlineTab* m_outline = nullptr;
  SedimentTab* m_sediment = nullptr;
  QWidget* m_transcriptLayer;
  QGroupBox* m_failedChunks;
  QVBoxLayout* m_failedRows;
  QLabel* m_waiting;
  TranscriptList* m_transcript;
  PlayerBar* m_playerBar;
  QToolButton* m_moreButton;
  QMenu* m_moreMenu;
  QToolButton* m_exportButton;
  QShortcut* m_space;

  StoreFollower<std::optional<MeetingSnapshot>> m_snapshotFollower;
};

} // namespace tov
