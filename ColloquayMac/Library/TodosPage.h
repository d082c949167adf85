#pragma once

#include "ColloquayMac/Library/LibraryPage.h"
#include "ColloquayMac/Model/KeyedListModel.h"
#include "ColloquayMac/Model/LibraryFilters.h"
#include "ColloquayMac/Model/TodoEditorState.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QListView;

namespace tov {

class AppModel;
class TodoRow;
class SearchField;
class SegmentedPicker;

// The todos of one project's library, filtered by status, owner and text. Rows are drawn by
// a delegate (done box, task, owner, due time, source meeting); only the one expanded row is
// a widget with its editor, built when it expands. Reads the library through its change
// stream; writes synchronously on the main thread.
class TodosPage : public LibraryPage {
  Q_OBJECT
public:
  // `status` and `query` start the filters; a page that replaces another one on a switch of
  // project is given that page's, since both are kept across the switch.
  TodosPage(AppModel& model, QString projectID, QWidget* parent = nullptr,
            TodoStatusFilter status = TodoStatusFilter::open, QString query = {});
  ~TodosPage() override;

  [[nodiscard]] TodoStatusFilter status() const { return m_status; }
  [[nodiscard]] const std::optional<QString>& ownerID() const { return m_ownerID; }
  [[nodiscard]] const QString& query() const { return m_query; }
  [[nodiscard]] const std::optional<QString>& expandedID() const { return m_expandedID; }
  // The row widget of the expanded todo; none while no listed todo is expanded.
  [[nodiscard]] TodoRow* expandedRow() const;
  [[nodiscard]] QListView* list() const { return m_list; }
  // The todos listed now, in order.
  [[nodiscard]] const QList<TodoRecord>& shownTodos() const { return m_todos->rows(); }

  void setStatus(TodoStatusFilter status);
  void setOwnerID(const std::optional<QString>& personID);
  void setQuery(const QString& query);
  void setExpandedID(const std::optional<QString>& todoID);
  void addTodo();
  void toggleDone(const QString& todoID);
  void openSourceMeeting(const QString& meetingID);

private:
  void libraryChanged() override;
  void applyLibraryFocus() override;
  // Checks the status button of `status` without listing again.
  void showStatus(TodoStatusFilter status);
  // Lists every todo of `status` whoever owns it, unsearched, with `todoID` expanded.
  void showExpanded(TodoStatusFilter status, const QString& todoID);
  void refreshOwners();
  void refreshList();
  void refreshExpandedRow();
  void relayoutExpandedRow();

  TodoStatusFilter m_status = TodoStatusFilter::open;
  std::optional<QString> m_ownerID;
  QString m_query;
  std::optional<QString> m_expandedID;
  // The working copies of rows opened so far, by todo id: collapsing keeps a draft.
  QHash<QString, std::shared_ptr<TodoEditorState>> m_editors;
  // The people the owner picker offers, rebuilt only when they change.
  QList<PersonRecord> m_ownerChoices;
  bool m_ownerChoicesShown = false;

  KeyedListModel<TodoRecord>* m_todos;
  SegmentedPicker* m_statusPicker;
  QComboBox* m_owner;
  SearchField* m_searchBox;
  QLineEdit* m_search;
  QListView* m_list;
  QWidget* m_emptyState;
  QPointer<TodoRow> m_expandedRow;
};

} // namespace tov
