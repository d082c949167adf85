#pragma once

#include "ColloquayMac/Model/ExportEntry.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QStackedWidget;
class QToolButton;
class QTreeView;

namespace tov {

class AppModel;
class BusyIndicator;
class ProjectEditSheet;
class SearchField;
class SearchResultsView;
class SidebarTreeModel;
struct SidebarDropAction;

// The first column of the main window: the projects as collapsible sections holding their
// library group and meetings, the search field above (Ctrl+F) with the search results laid
// over the list while a query is typed, the "新建项目" bar below, the "新建录音" tool
// button, and the context menus, drops, move and delete dialogs and project sheet. Which
// sections are open is kept in the settings (SidebarExpansion). Everything it shows comes
// from `model`; its actions change the model, or are handed on through the signals below
// where the model has no such action. Main thread.
class SidebarView : public QWidget {
  Q_OBJECT
public:
  // A meeting move awaiting the user's answer.
  struct PendingMove {
    QString meetingID;
    ProjectRecord project;
    qint64 libraryCount = 0; // library items that came from the meeting; 0 when uncounted
  };

  explicit SidebarView(AppModel& model, QWidget* parent = nullptr);
  ~SidebarView() override;

  // Parts, for the main window and tests.
  [[nodiscard]] QTreeView* tree() const { return m_tree; }
  [[nodiscard]] SidebarTreeModel& treeModel() const { return *m_treeModel; }
  [[nodiscard]] QLineEdit* searchField() const { return m_search; }
  [[nodiscard]] QToolButton* clearSearchButton() const { return m_clearSearch; }
  [[nodiscard]] SearchResultsView* searchResults() const { return m_results; }
  [[nodiscard]] QToolButton* newProjectButton() const { return m_newProject; }
  [[nodiscard]] QAction* newRecordingAction() const { return m_newRecording; }
  [[nodiscard]] bool isShowingSearchResults() const;
  [[nodiscard]] BusyIndicator* loadingIndicator() const { return m_loading; }
  [[nodiscard]] QLabel* emptyLabel() const { return m_empty; }
  // The open dialogs; none when closed.
  [[nodiscard]] QMessageBox* moveDialog() const;
  [[nodiscard]] QMessageBox* deleteDialog() const;
  [[nodiscard]] ProjectEditSheet* projectSheet() const;

  // The context menus as they would open now (the caller owns them).
  [[nodiscard]] QMenu* makeProjectMenu(const ProjectRecord& project);
  [[nodiscard]] QMenu* makeMeetingMenu(const MeetingRecord& meeting);

  // Asks whether to move the meeting into the project (the move dialog), counting what the
  // meeting brought into its project's library.
  void requestMove(const QString& meetingID, const ProjectRecord& project);
  // Asks whether to delete the project (the delete dialog).
  void requestDeletion(const ProjectRecord& project);
  // Opens the project sheet: none creates a project.
  void editProject(const std::optional<ProjectRecord>& project);
  // The toolbar's "新建录音" and the project menu's "在此项目新建录音".
  void startNewRecording(const std::optional<QString>& projectID);

Q_SIGNALS:
  // The main window shows the new-recording form.
  void newRecordingRequested();
  // For the export and import sheets, whose model actions the main window calls.
  void exportRequested(const tov::ExportEntry& entry);
  void importPanelRequested(const QString& projectID);
  void filesDropped(const QList<QUrl>& files, const QString& projectID);
  // "打开设置" of a meeting's title items.
  void settingsRequested();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void buildLayout();
  void followModel();
  void syncSelectionToModel();
  void syncSelectionFromModel();
  void applyExpansion(const QModelIndex& parent, int first, int last);
  void rememberExpansion(const QModelIndex& index, bool expanded);
  void openSelectedProject();
  void searchTextEdited(const QString& text);
  void searchTextChanged();
  void showSearchText();
  void updateOverlays();
  void updateRecordingBusy();
  void showContextMenu(const QPoint& at);
  void dropAccepted(const QString& projectID, const SidebarDropAction& action);
  [[nodiscard]] bool isRecordingBusy() const;
  [[nodiscard]] bool isExportBlocked() const;
  [[nodiscard]] QString deleteProjectMessage(const ProjectRecord& project) const;

  AppModel& m_model;
  SidebarTreeModel* m_treeModel;
  QTreeView* m_tree;
  SearchField* m_searchBox;
  QLineEdit* m_search;
  QToolButton* m_clearSearch;
  SearchResultsView* m_results;
  QStackedWidget* m_pages;
  QToolButton* m_newProject;
  QAction* m_newRecording;
  BusyIndicator* m_loading;
  QLabel* m_empty;
  QPointer<QMessageBox> m_moveDialog;
  QPointer<QMessageBox> m_deleteDialog;
  QPointer<ProjectEditSheet> m_projectSheet;
  std::optional<QString> m_selectedProjectID;
  bool m_syncingSelection = false;
  bool m_applyingExpansion = false;
};

} // namespace tov
