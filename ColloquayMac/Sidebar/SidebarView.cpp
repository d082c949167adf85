/*
 * Builds the sidebar and keeps it in step with the app model. Model signals refill the tree, while
 * edits of the search text and selections go to the model and come back through its signals, with
 * flags that stop the echo. Expansion is kept in the settings and applied as rows appear. Menus,
 * drops and buttons end in a model call, a dialog or a signal for the owner. buildLayout has to
 * run before followModel, which connects to the selection model that the tree gets together with
 * its item model.
 */
#include "ColloquayMac/Sidebar/SidebarView.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/SidebarExpansion.h"
#include "ColloquayMac/Model/SidebarTreeModel.h"
#include "ColloquayMac/Meeting/MeetingTitleMenuItems.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SearchField.h"
#include "ColloquayMac/Sidebar/ProjectEditSheet.h"
#include "ColloquayMac/Sidebar/SearchResultsView.h"
#include "ColloquayMac/Sidebar/SidebarRowDelegate.h"
#include "ColloquayMac/Shell/Icons.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Database/AppDatabase.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace tov {
namespace {

using Symbol = Icons::Symbol;

// The store's count, or 0 when it cannot be read: the dialogs then offer the plain choice.
qint64 countOrZero(const std::function<qint64()>& count) {
  try {
    return count();
  } catch (const std::exception&) {
    return 0;
  }
}

// The sidebar's list. A click on a row without a selection value (a project header, a
// library group) leaves the selection alone instead of clearing it.
class SidebarTree : public QTreeView {
protected:
  [[nodiscard]] QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const override {
    if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable))
      return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
  }
};

} // namespace

// The widgets made without a parent get one when buildLayout puts them into a layout or the stack.
// The busy indicator and the empty label belong to no layout, so they are given this parent at
// once.
SidebarView::SidebarView(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_treeModel(new SidebarTreeModel(this)),
      m_tree(new SidebarTree), m_searchBox(new SearchField), m_search(m_searchBox->lineEdit()),
      m_clearSearch(m_searchBox->clearButton()),
      m_results(new SearchResultsView(model)), m_pages(new QStackedWidget),
      m_newProject(new QToolButton), m_newRecording(new QAction(this)), m_loading(new BusyIndicator(this)),
      m_empty(new QLabel(this)) {
  setObjectName(QStringLiteral("sidebar"));
  buildLayout();
  followModel();
}

SidebarView::~SidebarView() = default;

QMessageBox* SidebarView::moveDialog() const {
  return m_moveDialog;
}

QMessageBox* SidebarView::deleteDialog() const {
  return m_deleteDialog;
}

ProjectEditSheet* SidebarView::projectSheet() const {
  return m_projectSheet;
}

// Creates and arranges the widgets from top to bottom: toolbar, search field, the stack of tree
// and results, and the bottom bar. The app model is used only inside the slots here; its data is
// first read in followModel.
void SidebarView::buildLayout() {
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, ColloquayTheme::current(ColloquayTheme::Color::sidebarBackground));
  background.setColor(QPalette::Base, ColloquayTheme::current(ColloquayTheme::Color::sidebarBackground));
  setPalette(background);
  // A palette holds colour values, not references to the theme, so both roles are set again when
  // the appearance changes.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this, [this] {
    QPalette changed = palette();
    changed.setColor(QPalette::Window, ColloquayTheme::current(ColloquayTheme::Color::sidebarBackground));
    changed.setColor(QPalette::Base, ColloquayTheme::current(ColloquayTheme::Color::sidebarBackground));
    setPalette(changed);
  });

  // Toolbar: "新建录音".
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("sidebarToolbar"));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setIconSize(QSize(16, 16));
  m_newRecording->setObjectName(QStringLiteral("newRecording"));
  m_newRecording->setText(localized("新建录音"));
  m_newRecording->setIcon(Icons::icon(Symbol::newRecording));
  // The selected project is read at the moment of the click; without one, the project for new
  // recordings stays as it was.
  connect(m_newRecording, &QAction::triggered, this,
          [this] { startNewRecording(m_model.selectedProjectID()); });
  toolbar->addAction(m_newRecording);

  // QLineEdit's textEdited reports the user's edits but not a text set by code, so clearing has
  // its own way to the model.
  connect(m_searchBox, &SearchField::cleared, this, [this] { m_model.setSearchText(QString()); });
  auto* searchBar = new QWidget;
  auto* searchBarLayout = new QVBoxLayout(searchBar);
  searchBarLayout->setContentsMargins(8, 6, 8, 6);
  searchBarLayout->addWidget(m_searchBox);
  // Ctrl+F moves the focus into the field, neither selecting nor clearing its text.
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WindowShortcut);
  // A line edit selects all of its text when it gains the focus by a shortcut or Tab.
  connect(find, &QShortcut::activated, this, [this] { m_search->setFocus(Qt::OtherFocusReason); });

  // The list.
  m_tree->setObjectName(QStringLiteral("sidebarTree"));
  m_tree->setModel(m_treeModel);
  m_tree->setItemDelegate(new SidebarRowDelegate(m_tree));
  m_tree->setHeaderHidden(true);
  // Several meetings can be selected at once; makeMeetingMenu then offers to export them together.
  m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_tree->setFrameShape(QFrame::NoFrame);
  m_tree->setDragEnabled(true);
  m_tree->setAcceptDrops(true);
  m_tree->setDropIndicatorShown(true);
  m_tree->setDragDropMode(QAbstractItemView::DragDrop);
  // With a move action the view would itself remove the dragged rows after a drop. As a copy the
  // tree stays as it is until the user has confirmed the move and the model reports the meetings
  // anew.
  m_tree->setDefaultDropAction(Qt::CopyAction);
  // Meeting rows have two lines and the others one, so the view must ask the delegate for the
  // height of each row.
  m_tree->setUniformRowHeights(false);
  m_tree->setIndentation(14);
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Neither the tree nor its viewport fills its background, so the sidebar's own colour shows
  // through.
  m_tree->viewport()->setAutoFillBackground(false);
  m_tree->setAutoFillBackground(false);
  m_pages->addWidget(m_tree);
  m_pages->addWidget(m_results);

  // Bottom bar: "新建项目".
  m_newProject->setObjectName(QStringLiteral("newProject"));
  m_newProject->setText(localized("新建项目"));
  m_newProject->setIcon(Icons::icon(Symbol::newProject));
  m_newProject->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_newProject->setAutoRaise(true);
  m_newProject->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(m_newProject, &QToolButton::clicked, this, [this] { editProject(std::nullopt); });
  auto* bottomBar = new QWidget;
  auto* bottomLayout = new QHBoxLayout(bottomBar);
  bottomLayout->setContentsMargins(8, 8, 8, 8);
  bottomLayout->addWidget(m_newProject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(searchBar);
  layout->addWidget(new Divider(Qt::Horizontal, this));
  layout->addWidget(m_pages, 1);
  layout->addWidget(new Divider(Qt::Horizontal, this));
  layout->addWidget(bottomBar);

  m_loading->setObjectName(QStringLiteral("loading"));
  m_empty->setObjectName(QStringLiteral("noMeetings"));
  m_empty->setText(localized("还没有会议"));
  m_empty->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  // The label lies over the tree, and clicks and drops there have to reach the tree.
  m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A role, not a colour, so the text follows a change of appearance.
  m_empty->setForegroundRole(QPalette::PlaceholderText);
}

// Connects the tree and the search field to the model and fills them for the first time. The slot
// for inserted rows is connected before the first setProjects, as the rows added by that call
// would otherwise miss their stored expansion. It is also connected after the view's own slot,
// which buildLayout set up through setModel, so the view knows the rows before they are expanded.
void SidebarView::followModel() {
  // The libraries appear when at least one language model provider is registered. This is read
  // once, and the search placeholder below depends on it.
  m_treeModel->setLibrariesShown(
      !m_model.environment().engine->registry().descriptors(ProviderKind::llm).isEmpty());
  // Expansion follows the settings for every project or group that appears.
  connect(m_treeModel, &QAbstractItemModel::rowsInserted, this, &SidebarView::applyExpansion);
  // These signals also come when code expands a row; rememberExpansion tells the two apart by
  // m_applyingExpansion.
  connect(m_tree, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { rememberExpansion(index, true); });
  connect(m_tree, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { rememberExpansion(index, false); });

  m_treeModel->setProjects(m_model.projects());
  m_treeModel->setMeetings(m_model.meetings());
  m_treeModel->setLibraryCounts(m_model.libraryCounts());
  m_treeModel->setNoteBadges(m_model.noteBadges());
  m_treeModel->setPendingCounts(m_model.pendingSedimentCounts());
  connect(&m_model, &AppModel::projectsChanged, this, [this] {
    m_treeModel->setProjects(m_model.projects());
    updateOverlays();
  });
  // The selection is applied again after the refill, because a selected meeting may have its row
  // only now. openSelectedProject does nothing unless the selected project differs from the one
  // last seen.
  connect(&m_model, &AppModel::meetingsChanged, this, [this] {
    m_treeModel->setMeetings(m_model.meetings());
    syncSelectionFromModel();
    openSelectedProject();
    updateOverlays();
  });
  connect(&m_model, &AppModel::libraryCountsChanged, this,
          [this] { m_treeModel->setLibraryCounts(m_model.libraryCounts()); });
  connect(&m_model, &AppModel::noteBadgesChanged, this,
          [this] { m_treeModel->setNoteBadges(m_model.noteBadges()); });
  connect(&m_model, &AppModel::pendingSedimentCountsChanged, this,
          [this] { m_treeModel->setPendingCounts(m_model.pendingSedimentCounts()); });

  connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &SidebarView::syncSelectionToModel);
  // After a click in the tree the first call returns at once, since the change came from there,
  // but the second still runs and may open the project.
  connect(&m_model, &AppModel::sidebarSelectionsChanged, this, [this] {
    syncSelectionFromModel();
    openSelectedProject();
  });
  // Seeded before any change is handled, so the project selected at the start does not count as
  // newly selected and stays collapsed if the user left it so.
  m_selectedProjectID = m_model.selectedProjectID();
  syncSelectionFromModel();

  m_search->setPlaceholderText(m_treeModel->librariesShown() ? localized("搜索会议与资料")
                                                             : localized("搜索会议"));
  m_search->setText(m_model.searchText());
  connect(m_search, &QLineEdit::textEdited, this, &SidebarView::searchTextEdited);
  connect(&m_model, &AppModel::searchTextChanged, this, &SidebarView::searchTextChanged);

  connect(m_treeModel, &SidebarTreeModel::dropAccepted, this, &SidebarView::dropAccepted);
  connect(m_tree, &QTreeView::customContextMenuRequested, this, &SidebarView::showContextMenu);
  connect(&m_model.session(), &RecordingSession::phaseChanged, this, &SidebarView::updateRecordingBusy);
  updateRecordingBusy();
  // Shows the model's text without running a search; that happens in searchTextChanged, on a
  // change.
  showSearchText();
  updateOverlays();
}

// Slot for inserted rows: gives each row from first to last, both included, the expansion stored
// for its project. Projects and library groups have separate settings, so a group can be stored as
// open inside a closed project.
void SidebarView::applyExpansion(const QModelIndex& parent, int first, int last) {
  QSettings settings;
  // setExpanded emits expanded or collapsed, and without the flag rememberExpansion would write
  // these values back as if the user had chosen them.
  m_applyingExpansion = true;
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = m_treeModel->index(row, 0, parent);
    const QString projectID = m_treeModel->project(index)->id;
    switch (m_treeModel->rowKind(index)) {
    case SidebarTreeModel::RowKind::project: {
      m_tree->setExpanded(index, SidebarExpansion::isProjectExpanded(settings, projectID));
      // A project can be inserted with its library group already beneath it. Qt then reports only
      // the project's row, so the group is handled here; a group that is added later arrives
      // through its own case.
      const QModelIndex group = m_treeModel->libraryGroupIndex(projectID);
      if (group.isValid())
        m_tree->setExpanded(group, SidebarExpansion::isLibraryExpanded(settings, projectID));
      break;
    }
    case SidebarTreeModel::RowKind::libraryGroup:
      m_tree->setExpanded(index, SidebarExpansion::isLibraryExpanded(settings, projectID));
      break;
    case SidebarTreeModel::RowKind::libraryEntry:
    case SidebarTreeModel::RowKind::meeting:
      break;
    }
  }
  m_applyingExpansion = false;
}

// Stores an expansion made by the user. Changes made by applyExpansion and openSelectedProject are
// left out through the flag.
void SidebarView::rememberExpansion(const QModelIndex& index, bool expanded) {
  if (m_applyingExpansion)
    return;
  QSettings settings;
  const QString projectID = m_treeModel->project(index)->id;
  switch (m_treeModel->rowKind(index)) {
  case SidebarTreeModel::RowKind::project:
    SidebarExpansion::setProjectExpanded(settings, projectID, expanded);
    break;
  case SidebarTreeModel::RowKind::libraryGroup:
    SidebarExpansion::setLibraryExpanded(settings, projectID, expanded);
    break;
  case SidebarTreeModel::RowKind::libraryEntry:
  case SidebarTreeModel::RowKind::meeting:
    break;
  }
}

// Carries the tree's selection to the model. While the flag is set, the model's own change signal
// leads syncSelectionFromModel to return at once, so the tree's selection is not rebuilt in the
// middle of the click that changed it.
void SidebarView::syncSelectionToModel() {
  if (m_syncingSelection)
    return;
  SidebarSelection selection;
  // A row without a selection value gives no item and is left out.
  for (const QModelIndex& index : m_tree->selectionModel()->selectedRows())
    if (const auto item = m_treeModel->item(index))
      selection.insert(*item);
  m_syncingSelection = true;
  m_model.setSidebarSelections(selection);
  m_syncingSelection = false;
}

// The other direction: selects the rows of the model's items. An item that has no row at present
// is skipped in the tree but stays in the model, so a later call can still select it.
void SidebarView::syncSelectionFromModel() {
  if (m_syncingSelection)
    return;
  QItemSelection selection;
  for (const SidebarItem& item : m_model.sidebarSelections()) {
    const QModelIndex index = m_treeModel->indexOf(item);
    if (index.isValid())
      selection.select(index, index);
  }
  m_syncingSelection = true;
  // An empty selection clears the tree. The flag keeps the resulting selectionChanged from being
  // sent to the model, which would drop the items that have no row.
  m_tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
  // Keyboard navigation starts from the current row. NoUpdate moves it there without touching the
  // selection, so several selected rows stay selected.
  if (!selection.isEmpty())
    m_tree->selectionModel()->setCurrentIndex(selection.indexes().first(), QItemSelectionModel::NoUpdate);
  m_syncingSelection = false;
}

// Opens a collapsed project when the selection moves into it. Going from project A to a meeting in
// collapsed B stores B as expanded and opens it. Another meeting in B changes nothing, so if the
// user closes B meanwhile, it stays closed. Losing the selected project is remembered too, so
// choosing B again after that counts as a change.
void SidebarView::openSelectedProject() {
  const std::optional<QString> projectID = m_model.selectedProjectID();
  if (projectID == m_selectedProjectID)
    return;
  m_selectedProjectID = projectID;
  if (!projectID)
    return;
  QSettings settings;
  if (SidebarExpansion::isProjectExpanded(settings, *projectID))
    return;
  // Written here directly, since the flag below keeps rememberExpansion from doing it. A row for
  // the project inserted later finds the stored value in applyExpansion.
  SidebarExpansion::setProjectExpanded(settings, *projectID, true);
  m_applyingExpansion = true;
  m_tree->expand(m_treeModel->projectIndex(*projectID));
  m_applyingExpansion = false;
}

void SidebarView::searchTextEdited(const QString& text) {
  m_model.setSearchText(text);
}

void SidebarView::searchTextChanged() {
  showSearchText();
  // Every change, whoever made it, runs the search once; the model debounces.
  m_model.runSearch();
}

void SidebarView::showSearchText() {
  const QString& text = m_model.searchText();
  // setText moves the cursor to the end, so while the user types in the middle of the text the
  // field must be left alone when it already agrees. It does not emit textEdited, so no loop
  // arises.
  if (m_search->text() != text)
    m_search->setText(text);
  // The two widgets have different types, and the conditional operator needs a common one, hence
  // the cast.
  m_pages->setCurrentWidget(isShowingSearchResults() ? static_cast<QWidget*>(m_results) : m_tree);
  updateOverlays();
}

void SidebarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateOverlays();
}

// A text of nothing but white space counts as no search and leaves the list in view.
bool SidebarView::isShowingSearchResults() const {
  return !text::trimmed(m_model.searchText()).isEmpty();
}

// Shows and places the two widgets that no layout manages, so it has to run after each change of
// size, projects, meetings or page. They exclude each other: the indicator shows while there are
// no projects, the label needs at least one project and no meetings.
void SidebarView::updateOverlays() {
  m_loading->setVisible(m_model.projects().isEmpty());
  m_empty->setVisible(m_model.meetings().isEmpty() && !m_model.projects().isEmpty() &&
                      !isShowingSearchResults());
  // Centred: in a sidebar 260 wide an indicator of 20 starts at 120. The label below is centred
  // across too, but its lower edge stays 48 above the bottom, so at a height of 600 a label of 16
  // starts at 536.
  m_loading->move((width() - m_loading->width()) / 2, (height() - m_loading->height()) / 2);
  m_empty->adjustSize();
  m_empty->move((width() - m_empty->width()) / 2, height() - 48 - m_empty->height());
  // Both were created before the widgets of the layout, and later siblings are stacked on top of
  // earlier ones.
  m_loading->raise();
  m_empty->raise();
}

bool SidebarView::isRecordingBusy() const {
  return m_model.session().phase().isBusy();
}

// Narrower than isRecordingBusy: of the session's phases, recording and stopping are the ones that
// hold back an export, whatever else counts as busy for starting a recording.
bool SidebarView::isExportBlocked() const {
  const RecordingPhase::Kind kind = m_model.session().phase().kind;
  return kind == RecordingPhase::Kind::recording || kind == RecordingPhase::Kind::stopping;
}

void SidebarView::updateRecordingBusy() {
  // The toolbar action lives as long as the sidebar and must follow the phase, while the context
  // menus read it each time they are built.
  m_newRecording->setEnabled(!isRecordingBusy());
}

// Sets the project and clears the selection before the signal, so a directly connected receiver
// finds both in place. Without a project ID the model keeps the one it has.
void SidebarView::startNewRecording(const std::optional<QString>& projectID) {
  if (projectID)
    m_model.setNewRecordingProjectID(*projectID);
  m_model.setSidebarSelections({});
  Q_EMIT newRecordingRequested();
}

// Builds a fresh menu for the row under the pointer; empty space and library rows have none. The
// position comes in the viewport's coordinates, so it is the viewport that maps it to the screen.
void SidebarView::showContextMenu(const QPoint& at) {
  const QModelIndex index = m_tree->indexAt(at);
  if (!index.isValid())
    return;
  QMenu* menu = nullptr;
  switch (m_treeModel->rowKind(index)) {
  case SidebarTreeModel::RowKind::project:
    menu = makeProjectMenu(*m_treeModel->project(index));
    break;
  case SidebarTreeModel::RowKind::meeting:
    menu = makeMeetingMenu(*m_treeModel->meeting(index));
    break;
  case SidebarTreeModel::RowKind::libraryGroup:
  case SidebarTreeModel::RowKind::libraryEntry:
    return;
  }
  // popup returns at once, so the menu cannot be deleted here and does so itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(m_tree->viewport()->mapToGlobal(at));
}

// The entries are enabled by the state at the time of opening and are not updated while the menu
// is open.
QMenu* SidebarView::makeProjectMenu(const ProjectRecord& project) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("projectMenu"));
  // The actions run after this call has returned, when the caller's record may be gone, so they
  // capture copies.
  const QString id = project.id;
  QAction* record = menu->addAction(localized("在此项目新建录音"), this,
                                    [this, id] { startNewRecording(id); });
  record->setEnabled(!isRecordingBusy());
  // One import sheet at a time.
  QAction* import =
      menu->addAction(localized("导入录音…"), this, [this, id] { Q_EMIT importPanelRequested(id); });
  import->setEnabled(!m_model.importSheet().has_value());
  QAction* meetings = menu->addAction(localized("导出项目会议"), this, [this, id] {
    Q_EMIT exportRequested(ExportEntry::projectMeetings(id));
  });
  QAction* sediment = menu->addAction(localized("导出项目沉淀资料"), this, [this, id] {
    Q_EMIT exportRequested(ExportEntry::projectSediment(id));
  });
  meetings->setEnabled(!isExportBlocked());
  sediment->setEnabled(!isExportBlocked());
  // The system project can be neither edited nor deleted, so it lacks these entries altogether.
  if (!project.isSystem) {
    menu->addAction(localized("编辑项目…"), this, [this, project] { editProject(project); });
    menu->addSeparator();
    menu->addAction(localized("删除项目…"), this, [this, project] { requestDeletion(project); });
  }
  return menu;
}

QMenu* SidebarView::makeMeetingMenu(const MeetingRecord& meeting) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("meetingMenu"));
  const QString id = meeting.id;
  const QStringList selected = m_model.multiSelectedMeetingIDs();
  // The joint export is offered when the clicked meeting belongs to the multi-selection; a click
  // on a meeting outside it gives just the entries for that one. The action keeps the list whose
  // size its title names, even if the selection changes before it is chosen.
  if (selected.contains(id)) {
    QAction* all = menu->addAction(localized("导出 %lld 场会议…", selected.size()), this,
                                   [this, selected] { Q_EMIT exportRequested(ExportEntry::meetings(selected)); });
    all->setEnabled(!isExportBlocked());
    menu->addSeparator();
  }
  QAction* markdown = menu->addAction(localized("导出到 Markdown"), this,
                                      [this, id] { Q_EMIT exportRequested(ExportEntry::meeting(id)); });
  // Two conditions: the session must not be recording or stopping, and this meeting's own status
  // must not be recording.
  markdown->setEnabled(!isExportBlocked() && meeting.status != MeetingStatus::recording);
  // One answer serves both the entry's title and its state: with a blocker the title is chosen for
  // it and the entry is disabled.
  const std::optional<CleanupBlocker> blocker = m_model.recordingCleanupBlocker(id);
  QAction* deleteAudio = menu->addAction(AppModel::deleteRecordingMenuTitle(blocker), this,
                                         [this, id] { m_model.requestRecordingDeletion(id); });
  deleteAudio->setEnabled(!blocker);
  QMenu* move = menu->addMenu(localized("移到项目…"));
  move->setObjectName(QStringLiteral("moveMenu"));
  for (const ProjectRecord& project : m_model.projects()) {
    // The meeting is already in this project, so it is no target for a move.
    if (project.id == meeting.projectID)
      continue;
    connect(addBoundedItem(*move, ProjectNameText::displayName(project)), &QAction::triggered, this,
            [this, id, project] { requestMove(id, project); });
  }
  menu->addSeparator();
  MeetingTitleMenuItems::addTo(*menu, m_model, meeting, [this] { Q_EMIT settingsRequested(); });
  return menu;
}

// Files take precedence: a drop that carries some is handed on for import and moves no meeting.
// Otherwise the meeting and the target project must both be known, and a project ID missing from
// the model's list ends without effect.
void SidebarView::dropAccepted(const QString& projectID, const SidebarDropAction& action) {
  if (!action.files.isEmpty()) {
    Q_EMIT filesDropped(action.files, projectID);
    return;
  }
  for (const ProjectRecord& project : m_model.projects())
    if (project.id == projectID && action.meetingID)
      requestMove(*action.meetingID, project);
}

// Asks before moving a meeting, from the menu or after a drop. The entries it has in the library
// are counted first, because the count decides which buttons the dialog gets. Nothing moves until
// one of them is clicked.
void SidebarView::requestMove(const QString& meetingID, const ProjectRecord& project) {
  const AppDatabase& database = *m_model.environment().engine->database();
  const PendingMove pending{meetingID, project,
                            countOrZero([&] { return database.countMeetingContent(meetingID); })};
  // A dialog still open for an earlier request is replaced, so there are never two move dialogs at
  // once.
  delete m_moveDialog;
  auto* dialog = new QMessageBox(this);
  dialog->setObjectName(QStringLiteral("moveDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  const QString title = localized("把会议移到「%@」？", ProjectNameText::displayName(project));
  dialog->setWindowTitle(title);
  setAlertText(*dialog, title, QString());
  // The buttons act on the move the dialog was built for.
  const auto moveWith = [this, pending](bool withLibrary) {
    // The outer lambda is called at once with the choice and returns the slot, which holds its own
    // copy of the move. A later request therefore cannot redirect this dialog's buttons.
    return [this, pending, withLibrary] {
      m_model.moveMeeting(pending.meetingID, pending.project.id, withLibrary);
    };
  };
  // With a count of 0 there is nothing to choose and one button moves the meeting. With 3, one
  // button takes the 3 entries along and the other moves the meeting alone.
  if (pending.libraryCount <= 0) {
    QPushButton* move = dialog->addButton(localized("移动"), QMessageBox::AcceptRole);
    connect(move, &QPushButton::clicked, this, moveWith(false));
  } else {
    QPushButton* together = dialog->addButton(
        localized("一起移动已存入资料库的 %lld 条", pending.libraryCount), QMessageBox::AcceptRole);
    together->setObjectName(QStringLiteral("moveWithLibrary"));
    connect(together, &QPushButton::clicked, this, moveWith(true));
    QPushButton* only = dialog->addButton(localized("只移动会议"), QMessageBox::AcceptRole);
    only->setObjectName(QStringLiteral("moveMeetingOnly"));
    connect(only, &QPushButton::clicked, this, moveWith(false));
  }
  // Has no slot: it closes the dialog, which then deletes itself, and the meeting stays where it
  // is.
  dialog->addButton(localized("取消"), QMessageBox::RejectRole);
  m_moveDialog = dialog;
  // Returns at once with the dialog still open; it blocks just the sidebar's window.
  dialog->open();
}

// Meetings are counted in the model's list, library entries in the database. A failed read shows
// as 0 entries and does not stop the dialog. Both numbers are those at the time it is built.
QString SidebarView::deleteProjectMessage(const ProjectRecord& project) const {
  qint64 meetings = 0;
  for (const MeetingRecord& meeting : m_model.meetings())
    meetings += meeting.projectID == project.id ? 1 : 0;
  const AppDatabase& database = *m_model.environment().engine->database();
  const qint64 library = countOrZero([&] { return database.countProjectContent(project.id); });
  return localized("%lld 场会议、%lld 条资料将移到「未分类」，不会删除任何数据。", meetings, library);
}

// Asks before deleting a project; the menu offers this for projects that are not the system's. An
// earlier deletion dialog is replaced, and the button acts on a copied ID, as the record passed in
// may be gone by the time of the click.
void SidebarView::requestDeletion(const ProjectRecord& project) {
  delete m_deleteDialog;
  auto* dialog = new QMessageBox(this);
  dialog->setObjectName(QStringLiteral("deleteDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  const QString title = localized("删除项目「%@」？", ProjectNameText::displayName(project));
  dialog->setWindowTitle(title);
  setAlertText(*dialog, title, deleteProjectMessage(project));
  QPushButton* remove = dialog->addButton(localized("删除"), QMessageBox::DestructiveRole);
  remove->setObjectName(QStringLiteral("deleteProject"));
  const QString id = project.id;
  connect(remove, &QPushButton::clicked, this, [this, id] { m_model.deleteProject(id); });
  dialog->addButton(localized("取消"), QMessageBox::RejectRole);
  m_deleteDialog = dialog;
  dialog->open();
}

// Opens the sheet for the given project, or for a new one when there is none, as from the bottom
// bar. A sheet that is still open is deleted first, and input not yet saved in it goes with it.
void SidebarView::editProject(const std::optional<ProjectRecord>& project) {
  delete m_projectSheet;
  auto* sheet = new ProjectEditSheet(m_model, project, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  m_projectSheet = sheet;
  sheet->open();
}

} // namespace tov
