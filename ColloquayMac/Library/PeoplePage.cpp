/*
 * Turns the project's library into filtered rows and a detail pane, and runs the actions that the
 * pane hands back through callbacks. Rows, details and lookups read m_library by person id, so a
 * database write shows here only once the library has been read again. The merge and split sheets
 * leave their outcome in m_pendingMerged and m_pendingCheckMeetings, and a queued finished()
 * handler picks it up from there. A rename or a merge ends in offerNameSync, which opens the
 * preview only if the replacement service finds it worthwhile.
 */
#include "ColloquayMac/Library/PeoplePage.h"

#include "ColloquayMac/Knowledge/SyncPreviewSheet.h"
#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Library/MergePersonSheet.h"
#include "ColloquayMac/Library/PersonDetail.h"
#include "ColloquayMac/Library/SplitPersonSheet.h"
#include "ColloquayMac/Library/TwoLineDelegate.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/LibraryFilters.h"
#include "ColloquayMac/Model/PeopleSummary.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/ReplacementService.h"
#include "TovStore/Database/AppDatabase.h"

#include <QListView>
#include <QMessageBox>

namespace tov {

// The base constructor cannot reach the overrides of this class, so refreshDetail and startLoading
// are called here, at the end, once m_people exists.
PeoplePage::PeoplePage(AppModel& model, QString projectID, QWidget* parent)
    : LibraryListPage(model, std::move(projectID), LibraryKind::people,
                      {.listWidth = 280,
                       .listName = QStringLiteral("personList"),
                       .searchPrompt = localized("搜索姓名、别名、角色"),
                       .newTitle = localized("新建"),
                       .symbol = Icons::Symbol::people,
                       .placeholderTitle = localized("选择一位人员")},
                      parent) {
  setObjectName(QStringLiteral("peoplePage"));
  setWindowTitle(localized("人员"));
  // The first lambda gives the model its key, the second the data for a role. The subtitle is
  // computed from the whole library on request, not stored in the row, and is empty while no
  // library is loaded.
  m_people = new KeyedListModel<PersonRecord>(
      [](const PersonRecord& person) -> const QString& { return person.id; },
      [this](const PersonRecord& person, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole:
          return person.name;
        case TwoLineDelegate::subtitleRole:
          return library() ? personRowSubtitle(person, *library()) : QString();
        case TwoLineDelegate::idRole:
          return person.id;
        default:
          return {};
        }
      },
      this);
  showRows(*m_people);
  list()->setItemDelegate(new TwoLineDelegate(list()));
  // The view measures one row and uses that size for the rest, so the delegate has to give every
  // row the same height.
  list()->setUniformItemSizes(true);
  refreshDetail();
  startLoading();
}

PeoplePage::~PeoplePage() = default;

// Also null when the shown widget is not a PersonDetail, since qobject_cast checks the type.
PersonDetail* PeoplePage::detail() const {
  return qobject_cast<PersonDetail*>(shownDetail());
}

QModelIndex PeoplePage::indexOf(const QString& itemID) const {
  return m_people->indexFor(itemID);
}

// Without a library the list is emptied rather than left with old rows. The lambda captures the
// local people by reference, so it is valid only during this call.
void PeoplePage::refreshList() {
  const QList<PersonRecord> people = m_library ? m_library->people : QList<PersonRecord>();
  replaceRows([this, &people] { m_people->setRows(filterPeople(people, query())); });
  // Counts live in the library, not in the rows: repaint the subtitles.
  if (m_people->rowCount() > 0)
    Q_EMIT m_people->dataChanged(m_people->index(0), m_people->index(m_people->rowCount() - 1));
}

// Returns a copy, which stays valid after m_library is replaced. A missing library and an unknown
// id both give nullopt.
std::optional<PersonRecord> PeoplePage::person(const QString& personID) const {
  if (m_library)
    for (const PersonRecord& candidate : m_library->people)
      if (candidate.id == personID)
        return candidate;
  return std::nullopt;
}

std::optional<PersonRecord> PeoplePage::selectedPerson() const {
  return selectedID() ? person(*selectedID()) : std::nullopt;
}

QList<TodoRecord> PeoplePage::todosOf(const QString& personID) const {
  return m_library ? personTodos(*m_library, personID) : QList<TodoRecord>();
}

QWidget* PeoplePage::makeDetail(const QString& itemID) {
  const std::optional<PersonRecord> shown = person(itemID);
  if (!shown)
    return nullptr;
  const QString id = shown->id;
  // The merge, split and delete callbacks keep only the id and look the person up again on the
  // click, so they act on the library's current record. They do nothing if another person is
  // selected by then or this one is gone.
  PersonDetail::Callbacks callbacks{
      .onRenamed =
          [this](const QString& formerName, const PersonRecord& saved) {
            // A rename absorbs nobody, so no person is left out of the comparison.
            offerNameSync(saved, {formerName}, std::nullopt);
          },
      .onMerge = [this, id] { if (auto p = selectedPerson(); p && p->id == id) openMerge(*p); },
      .onSplit = [this, id] { if (auto p = selectedPerson(); p && p->id == id) openSplit(*p); },
      .onDelete = [this, id] { if (auto p = selectedPerson(); p && p->id == id) confirmDelete(*p); }};
  return new PersonDetail(m_model, *shown, todosOf(id), std::move(callbacks));
}

// Updates the open detail in place instead of building a new one; false means the library no
// longer holds the person. The cast is unchecked and rests on makeDetail returning only
// PersonDetail widgets.
bool PeoplePage::updateDetail(QWidget& detail, const QString& itemID) {
  const std::optional<PersonRecord> shown = person(itemID);
  if (!shown)
    return false;
  static_cast<PersonDetail&>(detail).setPerson(*shown, todosOf(itemID));
  return true;
}

void PeoplePage::createItem() {
  try {
    const PersonRecord created = m_model.environment().engine->database()->createPerson(
        m_projectID, localized("新人员"), {}, {}, {}, {}, QDateTime::currentDateTimeUtc());
    // Reached only when the write succeeded; a throw leaves the selection as it was.
    select(created.id);
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("新建人员失败"));
  }
}

// Neither failure here is reported: unread meetings count as none, and a failed check counts as
// not worth previewing. The callers in this class come here after their own write is stored, so
// only the offer is lost.
void PeoplePage::offerNameSync(const PersonRecord& person, const QStringList& oldNames,
                               const std::optional<QString>& leftOut) {
  const std::shared_ptr<EngineEnvironment> engine = m_model.environment().engine;
  QStringList meetingIDs;
  try {
    meetingIDs = engine->database()->fetchPersonMeetingIDs(person.id);
  } catch (const std::exception&) {
    meetingIDs.clear();
  }
  QList<PersonRecord> others;
  // After a merge the library may still list the absorbed person, who is therefore dropped by id.
  // With p1, p2, p3 and leftOut p2, others holds p1 and p3, even if person is p1 itself.
  if (m_library)
    for (const PersonRecord& other : m_library->people)
      if (!leftOut || other.id != *leftOut)
        others << other;
  SyncRequest request =
      ReplacementService::personRenameRequest(person, oldNames, others, meetingIDs);
  bool worth = false;
  try {
    worth = engine->replacements().worthPreviewing(request);
  } catch (const std::exception&) {
    worth = false;
  }
  if (worth)
    showSyncSheet(std::move(request));
}

void PeoplePage::showSyncSheet(SyncRequest request) {
  // open() returns at once, so the sheet lives on the heap and is deleted through the event loop
  // after finished().
  auto* sheet = new SyncPreviewSheet(m_model, std::move(request), this);
  connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
  sheet->open();
}

void PeoplePage::confirmDelete(const PersonRecord& person) {
  askToConfirm(this, QStringLiteral("deletePersonConfirmation"), localized("删除人员？"),
               localized("「%@」负责的待办保留负责人文字，但不再关联。", person.name),
               localized("删除「%@」", person.name), [this, id = person.id] {
                 try {
                   m_model.environment().engine->database()->deletePerson(
                       id, QDateTime::currentDateTimeUtc());
                 } catch (const std::exception&) {
                   m_model.setErrorMessage(localized("删除失败"));
                 }
                 // Another person may be selected by the time this runs, and that selection stays.
                 if (selectedID() == id)
                   select(std::nullopt);
               });
}

// The person is not among its own candidates. The list is a copy made at opening and does not
// follow later library changes.
void PeoplePage::openMerge(const PersonRecord& person) {
  QList<PersonRecord> candidates;
  if (m_library)
    for (const PersonRecord& other : m_library->people)
      if (other.id != person.id)
        candidates << other;
  auto* sheet = new MergePersonSheet(
      m_model, person, candidates,
      [this](const PersonRecord& kept, const PersonRecord& absorbed) {
        m_pendingMerged = std::pair(kept, absorbed);
      },
      this);
  // Queued: the sheet reports its outcome after closing, and the offer waits for both.
  connect(
      sheet, &QDialog::finished, this,
      [this, sheet] {
        sheet->deleteLater();
        // Still empty when the sheet closed without reporting a merge, so there is no name to
        // offer.
        if (!m_pendingMerged)
          return;
        // The pair is copied out before the reset, so the names stay valid and the next sheet
        // starts with nothing pending.
        const auto [kept, gone] = *m_pendingMerged;
        m_pendingMerged.reset();
        offerNameSync(kept, {gone.name}, gone.id);
      },
      Qt::QueuedConnection);
  sheet->open();
}

void PeoplePage::openSplit(const PersonRecord& person) {
  auto* sheet = new SplitPersonSheet(
      m_model, person, todosOf(person.id),
      [this](const QStringList& titles) { m_pendingCheckMeetings = titles; }, this);
  // The sheet calls accept() first and its callback second. A direct connection would run this
  // handler inside accept(), before the titles have arrived.
  connect(
      sheet, &QDialog::finished, this,
      [this, sheet] {
        sheet->deleteLater();
        const QStringList checkMeetings = m_pendingCheckMeetings;
        m_pendingCheckMeetings.clear();
        // Empty after a cancel, but also after a split that moved no meeting the model still
        // lists.
        if (checkMeetings.isEmpty())
          return;
        auto* alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("splitFinishedAlert"));
        alert->setWindowModality(Qt::WindowModal);
        setAlertText(*alert, localized("拆分完成"),
                     localized("以下会议里的称呼可能需要逐场核对：") + u'\n' +
                         checkMeetings.join(u'\n'));
        alert->addButton(localized("好"), QMessageBox::AcceptRole);
        connect(alert, &QMessageBox::finished, alert, &QObject::deleteLater);
        alert->open();
      },
      Qt::QueuedConnection);
  sheet->open();
}

} // namespace tov
