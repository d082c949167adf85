#pragma once

#include "ColloquayMac/Model/SyncPreviewState.h"

#include <QDialog>
#include <QHash>
#include <QSet>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tov {

class AppModel;

// The window-modal sheet that previews one sync request meeting by meeting and applies it:
// one checkbox per rule, the library line, the meetings with hits (each with its summary
// and a few changed lines under "查看"), then "取消" and the confirm button. Loads
// synchronously on the main thread when built and whenever a rule is ticked or unticked;
// confirming hands the kept previews to the model and closes, whatever the outcome. Its
// presenter opens it with open() and takes the next request from finished().
class SyncPreviewSheet : public QDialog {
  Q_OBJECT
public:
  SyncPreviewSheet(AppModel& model, SyncRequest request, QWidget* parent = nullptr);
  ~SyncPreviewSheet() override;

  [[nodiscard]] const SyncPreviewState& state() const { return m_state; }
  [[nodiscard]] const SyncRequest& request() const { return m_state.request; }

private:
  void load();
  void refresh();
  void confirm();

  AppModel& m_model;
  SyncPreviewState m_state;
  QSet<QString> m_expanded;  // meetings whose "查看" is open
  QLabel* m_libraryLine;
  QLabel* m_meetingsHeading;
  QWidget* m_meetingList;
  QVBoxLayout* m_meetingRows;
  QLabel* m_emptyText;
  QPushButton* m_confirm;
};

} // namespace tov
