#pragma once

#include "ColloquayMac/Model/StoreFollower.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QHBoxLayout;
class QMessageBox;
class QStackedLayout;

namespace tov {

class AppDatabase;
class AppModel;
class BusyIndicator;
class OutlineListView;
class OutlinePanelMode;

// The outline tab of a meeting: a header line with the outline's state and the actions that
// fit it (generate, complete, regenerate after a confirmation, cancel, open the settings),
// then the topics or a placeholder. It follows the meeting's stored outline; the actions go
// to the application model and come back through the outline stream and the runner's
// activity. Main thread.
class OutlineTab : public QWidget {
  Q_OBJECT

public:
  OutlineTab(AppModel& model, const MeetingSnapshot& snapshot, QWidget* parent = nullptr);
  ~OutlineTab() override;

  // A new meeting id starts a new subscription; the old outline stays until its first value.
  void setSnapshot(const MeetingSnapshot& snapshot);

  [[nodiscard]] bool isLoaded() const { return m_loaded; }
  [[nodiscard]] const std::optional<StoredOutline>& outline() const { return m_outline; }
  [[nodiscard]] OutlineListView* list() const { return m_list; }
  // The confirmation of "重新生成" while it is open.
  [[nodiscard]] QMessageBox* regenerateConfirmation() const { return m_confirmation; }

Q_SIGNALS:
  // A topic's time, for the transcript.
  void jumpRequested(std::int64_t ms);
  // "打开设置": the host opens the settings window.
  void settingsRequested();

private:
  void refresh();
  void rebuildButtons(const OutlinePanelMode& mode);
  void confirmRegenerate();
  void subscribe();

  AppModel& m_model;
  MeetingSnapshot m_snapshot;
  std::optional<StoredOutline> m_outline;
  bool m_loaded = false;
  StoreFollower<std::optional<StoredOutline>> m_outlineFollower;

  QStackedLayout* m_pages = nullptr;
  BusyIndicator* m_progress = nullptr;
  QLabel* m_status = nullptr;
  QHBoxLayout* m_buttons = nullptr;
  OutlineListView* m_list = nullptr;
  QWidget* m_placeholder = nullptr;
  QLabel* m_placeholderTitle = nullptr;
  QPointer<QMessageBox> m_confirmation;
};

} // namespace tov
