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
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/ReplacementService.h"
#include "TovStore/Database/AppDatabase.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tov {

PeoplePage::PeoplePage(AppModel& model, QString projectID, QWidget* parent)
    : LibraryPage(model, std::move(projectID), LibraryKind::people, parent) {
  setObjectName(QStringLiteral("peoplePage"));
  setWindowTitle(localized("人员"));
  m_people = new KeyedListModel<PersonRecord>(
      [](const PersonRecord& person) { return person.id; },
      [this](const PersonRecord& person, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole:
          return person.name;
        case TwoLineDelegate::subtitleRole:
          return m_library ? personRowSubtitle(person, *m_library) : QString();
        case TwoLineDelegate::idRole:
          return person.id;
        default:
          return {};
        }
      },
      this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* listColumn = new QWidget;
  listColumn->setFixedWidth(280);
  auto* column = new QVBoxLayout(listColumn);
  column->setContentsMargins(8, 8, 8, 8);
  auto* toolbar = new QHBoxLayout;
  m_search = new QLineEdit;
  m_search->setObjectName(QStringLiteral("searchField"));
  m_search->setPlaceholderText(localized("搜索姓名、别名、角色"));
  m_search->setClearButtonEnabled(true);
  auto* create = new QPushButton(Icons::icon(Icons::Symbol::add), localized("新建"));
  create->setObjectName(QStringLiteral("newButton"));
  toolbar->addWidget(m_search, 1);
  toolbar->addWidget(create);
  column->addLayout(toolbar);
  m_list = new QListView;
  m_list->setObjectName(QStringLiteral("personList"));
  m_list->setModel(m_people);
  m_list->setItemDelegate(new TwoLineDelegate(m_list));
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setUniformItemSizes(true);
  column->addWidget(m_list, 1);
  row->addWidget(listColumn);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::VLine);
  row->addWidget(divider);
  m_pane = new QStackedWidget;
  m_placeholder = makePlaceholder(Icons::Symbol::people, localized("选择一位人员"));
  m_placeholder->setObjectName(QStringLiteral("detailPlaceholder"));
  m_pane->addWidget(m_placeholder);
  row->addWidget(m_pane, 1);

  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_query = text;
    refreshList();
  });
  connect(create, &QPushButton::clicked, this, [this] { createPerson(); });
  connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid())
              select(current.data(TwoLineDelegate::idRole).toString());
          });
  refreshDetail();
  startLoading();
}

PeoplePage::~PeoplePage() = default;

void PeoplePage::setQuery(const QString& query) {
  m_search->setText(query);
}

void PeoplePage::select(const std::optional<QString>& personID) {
  if (personID == m_selectedID)
    return;
  m_selectedID = personID;
  showCurrent(*m_list, personID ? m_people->indexFor(*personID) : QModelIndex());
  refreshDetail();
}

void PeoplePage::libraryChanged() {
  refreshList();
  refreshDetail();
}

void PeoplePage::applyLibraryFocus() {
  const std::optional<QString> itemID = takeLibraryFocus();
  if (!itemID)
    return;
  setQuery(QString());
  select(*itemID);
}

void PeoplePage::refreshList() {
  const QList<PersonRecord> people = m_library ? m_library->people : QList<PersonRecord>();
  // Rows leaving the list must not move the selection to a neighbour.
  {
    const QSignalBlocker blocker(m_list->selectionModel());
    m_people->setRows(filterPeople(people, m_query));
  }
  // Counts live in the library, not in the rows: repaint the subtitles.
  if (m_people->rowCount() > 0)
    Q_EMIT m_people->dataChanged(m_people->index(0), m_people->index(m_people->rowCount() - 1));
  showCurrent(*m_list, m_selectedID ? m_people->indexFor(*m_selectedID) : QModelIndex());
}

std::optional<PersonRecord> PeoplePage::selectedPerson() const {
  if (!m_selectedID || !m_library)
    return std::nullopt;
  for (const PersonRecord& person : m_library->people)
    if (person.id == *m_selectedID)
      return person;
  return std::nullopt;
}

QList<TodoRecord> PeoplePage::todosOf(const QString& personID) const {
  return m_library ? personTodos(*m_library, personID) : QList<TodoRecord>();
}

// The detail is identified by the person's id: another person gets a fresh one.
void PeoplePage::refreshDetail() {
  const std::optional<PersonRecord> person = selectedPerson();
  if (!person) {
    if (m_detail) {
      discardWidget(m_detail);
      m_detail = nullptr;
    }
    m_pane->setCurrentWidget(m_placeholder);
    return;
  }
  if (m_detail && m_detail->editor().person.id == person->id) {
    m_detail->setPerson(*person, todosOf(person->id));
    return;
  }
  if (m_detail)
    discardWidget(m_detail);
  const QString id = person->id;
  PersonDetail::Callbacks callbacks{
      .onRenamed =
          [this](const QString& formerName, const PersonRecord& saved) {
            offerNameSync(saved, {formerName}, std::nullopt);
          },
      .onMerge = [this, id] { if (auto p = selectedPerson(); p && p->id == id) openMerge(*p); },
      .onSplit = [this, id] { if (auto p = selectedPerson(); p && p->id == id) openSplit(*p); },
      .onDelete = [this, id] { if (auto p = selectedPerson(); p && p->id == id) confirmDelete(*p); }};
  m_detail = new PersonDetail(m_model, *person, todosOf(id), std::move(callbacks));
  m_pane->addWidget(m_detail);
  m_pane->setCurrentWidget(m_detail);
}

void PeoplePage::createPerson() {
  try {
    const PersonRecord created = m_model.environment().engine->database()->createPerson(
        m_projectID, localized("新人员"), {}, {}, {}, {}, QDateTime::currentDateTimeUtc());
    select(created.id);
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("新建人员失败"));
  }
}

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
                 if (m_selectedID == id)
                   select(std::nullopt);
               });
}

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
        if (!m_pendingMerged)
          return;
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
  connect(
      sheet, &QDialog::finished, this,
      [this, sheet] {
        sheet->deleteLater();
        const QStringList checkMeetings = m_pendingCheckMeetings;
        m_pendingCheckMeetings.clear();
        if (checkMeetings.isEmpty())
          return;
        auto* alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("splitFinishedAlert"));
        alert->setWindowModality(Qt::WindowModal);
        alert->setText(localized("拆分完成"));
        alert->setInformativeText(localized("以下会议里的称呼可能需要逐场核对：") + u'\n' +
                                  checkMeetings.join(u'\n'));
        alert->setTextFormat(Qt::PlainText);
        alert->addButton(localized("好"), QMessageBox::AcceptRole);
        connect(alert, &QMessageBox::finished, alert, &QObject::deleteLater);
        alert->open();
      },
      Qt::QueuedConnection);
  sheet->open();
}

} // namespace tov
