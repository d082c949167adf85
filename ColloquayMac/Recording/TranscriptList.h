#pragma once

#include "ColloquayMac/Recording/TranscriptJump.h"

#include <QAbstractItemView>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QStackedLayout;
class QTimer;

namespace tov {

class TranscriptModel;
class TranscriptRowDelegate;
class TranscriptRows;
struct MeetingSnapshot;

// The timed transcript of one meeting, one row per segment in timeline order, or a
// placeholder with the owner's empty text. The owner gives everything: the snapshot, a jump
// request, the playing segment, whether taps play, and the follow-playback flag. It scrolls
// only by these rules:
//  - the number of rows changes while no jump is set and nothing plays: to the last row,
//    at the bottom, at once (not when the rows first replace the placeholder);
//  - the jump is cleared: the same;
//  - a new playing row while following, or following switched on while a row plays: to
//    that row, centred, animated;
//  - a jump: 50 ms later, to the segment it lands on, at the top, animated;
//  - the user scrolls by hand (wheel, scroll bar, keys) while following: following ends
//    (followChanged(false)). Scrolling done by the list itself never does that.
// Rows are laid out a batch at a time between the window's events, so that a very long
// transcript shows its first screen at once; a scroll asked for before the last batch waits
// for it. Later, a new or changed row is laid out alone, and the row at the top of the list
// stays where it is, or, while the list shows the newest row at the bottom and nothing
// holds it elsewhere, the newest row stays there, through a change of size too. Main thread.
class TranscriptList : public QWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds jumpDelay{50};
  static constexpr std::chrono::milliseconds scrollAnimation{200};

  explicit TranscriptList(const QString& emptyText, QWidget* parent = nullptr);
  ~TranscriptList() override;

  void setSnapshot(const std::optional<MeetingSnapshot>& snapshot);
  void setJump(const std::optional<TranscriptJump>& jump);
  void setPlayingID(const std::optional<QString>& playingID);
  // Whether a tap on a row reports its start (tapped()); off: rows take no taps.
  void setTapEnabled(bool enabled) { m_tapEnabled = enabled; }
  // The owner's follow-playback flag; none when the owner offers none.
  void setFollow(std::optional<bool> follow);

  [[nodiscard]] const std::optional<TranscriptJump>& jump() const { return m_jump; }
  [[nodiscard]] const std::optional<bool>& follow() const { return m_follow; }
  [[nodiscard]] bool isShowingPlaceholder() const;
  [[nodiscard]] QAbstractItemView* listView() const;
  [[nodiscard]] const TranscriptModel& model() const { return *m_model; }
  [[nodiscard]] QLabel* placeholderTitle() const { return m_emptyTitle; }
  // The segment ids of the first and last rows in sight; none while nothing is shown.
  [[nodiscard]] std::optional<QString> firstVisibleID() const;
  [[nodiscard]] std::optional<QString> lastVisibleID() const;
  // Whether the list's own scrolling is under way: a jump waiting out its delay, a scroll
  // waiting for the rows' layout, or a scroll still moving.
  [[nodiscard]] bool isScrollingItself() const;

Q_SIGNALS:
  void tapped(std::int64_t startMs);
  // The list switched the owner's follow flag (off, after the user scrolled by hand).
  void followChanged(bool follow);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  enum class Motion { immediate, animated };
  void scrollTo(const QString& id, QAbstractItemView::ScrollHint anchor, Motion motion);
  void scrollToLast();
  void runPendingJump();
  void runPendingScroll();
  void userScrolled();
  void showRowsOrPlaceholder();
  // Whether the list is scrolled to its end, every row laid out.
  [[nodiscard]] bool showsTheEnd() const;
  // Whether the list on screen shows the newest row at the bottom with no jump set and nothing
  // playing.
  [[nodiscard]] bool followsTheNewest() const;
  [[nodiscard]] std::optional<QString> idAt(QPoint point) const;

  TranscriptModel* m_model;
  TranscriptRowDelegate* m_delegate;
  QStackedLayout* m_stack;
  QWidget* m_placeholder;
  QLabel* m_emptyTitle;
  TranscriptRows* m_view;
  QPropertyAnimation* m_animation;
  QTimer* m_jumpTimer;
  std::optional<QString> m_jumpTarget;  // of the jump waiting in m_jumpTimer
  // The scroll waiting for the rows' layout to reach the last row.
  struct PendingScroll {
    QString id;
    QAbstractItemView::ScrollHint anchor;
    Motion motion;
  };
  std::optional<PendingScroll> m_pendingScroll;

  std::optional<TranscriptJump> m_jump;
  std::optional<QString> m_playingID;
  std::optional<bool> m_follow;
  bool m_tapEnabled = false;
  // True while the list moves its own scroll bar, so that only the user's scrolling ends
  // following.
  bool m_scrollingItself = false;
};

} // namespace tov
