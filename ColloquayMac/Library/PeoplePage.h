#pragma once

#include "ColloquayMac/Library/LibraryPage.h"
#include "ColloquayMac/Model/KeyedListModel.h"
#include "TovEngine/SyncRequest.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QListView;
class QMessageBox;
class QStackedWidget;

namespace tov {

class AppModel;
class MergePersonSheet;
class PersonDetail;
class SplitPersonSheet;
class SyncPreviewSheet;

// The people of one project's library: a searchable list beside the selected person's
// detail; creates and deletes people, opens the merge and split sheets for the person
// shown, and after a rename or a merge offers the sync preview of the name change. Reads
// the library through its change stream; writes synchronously on the main thread. Sheets
// and alerts open one at a time: each follow-up waits for the previous sheet's finished().
class PeoplePage : public LibraryPage {
  Q_OBJECT
public:
  PeoplePage(AppModel& model, QString projectID, QWidget* parent = nullptr);
  ~PeoplePage() override;

  [[nodiscard]] const std::optional<QString>& selectedID() const { return m_selectedID; }
  [[nodiscard]] PersonDetail* detail() const { return m_detail; }
  [[nodiscard]] QListView* list() const { return m_list; }

  void setQuery(const QString& query);
  void select(const std::optional<QString>& personID);
  void createPerson();
  // Offers to carry a person's former names into its meetings and the library.
  void offerNameSync(const PersonRecord& person, const QStringList& oldNames,
                     const std::optional<QString>& leftOut);

private:
  void libraryChanged() override;
  void applyLibraryFocus() override;
  void refreshList();
  void refreshDetail();
  [[nodiscard]] std::optional<PersonRecord> selectedPerson() const;
  [[nodiscard]] QList<TodoRecord> todosOf(const QString& personID) const;
  void confirmDelete(const PersonRecord& person);
  void openMerge(const PersonRecord& person);
  void openSplit(const PersonRecord& person);
  void showSyncSheet(SyncRequest request);

  QString m_query;
  std::optional<QString> m_selectedID;
  std::optional<std::pair<PersonRecord, PersonRecord>> m_pendingMerged;
  QStringList m_pendingCheckMeetings;

  KeyedListModel<PersonRecord>* m_people;
  QLineEdit* m_search;
  QListView* m_list;
  QStackedWidget* m_pane;
  QWidget* m_placeholder;
  PersonDetail* m_detail = nullptr;
};

} // namespace tov
