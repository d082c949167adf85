#pragma once

#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"

#include <QDateTime>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace tov {

class AppModel;
class OutlineListView;

// The live outline beside a recording's transcript: "实时大纲", a status line evaluated
// again every 15 seconds (and whenever an input or the runner's activity changes), and the
// topics following the newest one, or a placeholder. It holds nothing of its own: the
// recording view hands it the snapshot and the stored outline. Main thread.
class LiveOutlinePanel : public QWidget {
  Q_OBJECT

public:
  static constexpr std::chrono::seconds statusInterval{15};

  LiveOutlinePanel(AppModel& model, const QString& meetingID, QWidget* parent = nullptr);
  ~LiveOutlinePanel() override;

  void setSnapshot(const std::optional<MeetingSnapshot>& snapshot);
  void setOutline(const std::optional<StoredOutline>& outline);

  // The status line shown, none when it shows nothing.
  [[nodiscard]] std::optional<QString> statusText() const;
  [[nodiscard]] OutlineListView* list() const { return m_list; }

Q_SIGNALS:
  void jumpRequested(std::int64_t ms);

private:
  void refreshStatus();
  void refreshTopics();

  AppModel& m_model;
  QString m_meetingID;
  std::optional<MeetingSnapshot> m_snapshot;
  std::optional<StoredOutline> m_outline;
  QLabel* m_status = nullptr;
  OutlineListView* m_list = nullptr;
  QWidget* m_placeholder = nullptr;
  QTimer* m_tick = nullptr;
};

} // namespace tov
