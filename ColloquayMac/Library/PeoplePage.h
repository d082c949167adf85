#pragma once

#include "ColloquayMac/Library/LibraryListPage.h"
#include "ColloquayMac/Model/KeyedListModel.h"
#include "TovEngine/SyncRequest.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QMessageBox;
class QModelIndex;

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
class PeoplePage : public LibraryListPage {
  Q_OBJECT
public:
  PeoplePage(AppModel& model, QString projectID, QWidget* parent = nullptr);
  ~PeoplePage() override;

  // The detail of the selected person; none while no person is selected.
  [[nodiscard]] PersonDetail* detail() const;

  // Offers to carry a person's former names into its meetings and the library.
  void offerNameSync(const PersonRecord& person, const QStringList& oldNames,
                     const std::optional<QString>& leftOut);

private:
  [[nodiscard]] QModelIndex indexOf(const QString& itemID) const override;
  void refreshList() override;
  [[nodiscard]] QWidget* makeDetail(const QString& itemID) override;
  [[nodiscard]] bool updateDetail(QWidget& detail, const QString& itemID) override;
  void createItem() override;
  [[nodiscard]] std::optional<PersonRecord> person(const QString& personID) const;
  [[nodiscard]] std::optional<PersonRecord> selectedPerson() const;
  [[nodiscard]] QList<TodoRecord> todosOf(const QString& personID) const;
  void confirmDelete(const PersonRecord& person);
  void openMerge(const PersonRecord& person);
  void openSplit(const PersonRecord& person);
  void showSyncSheet(SyncRequest request);

  std::optional<std::pair<PersonRecord, PersonRecord>> m_pendingMerged;
  QStringList m_pendingCheckMeetings;

  KeyedListModel<PersonRecord>* m_people;
};

} // namespace tov
