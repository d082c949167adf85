/*
 * Keeps a list, its search text and a detail pane in step around one selected id. A new current
 * row reaches select(), which stores the id, marks its row and refreshes the detail; a changed
 * query asks only for new rows; a new library value refreshes both. Subclasses supply rows and
 * details through the virtual methods and have to call showRows() before anything uses the list's
 * selection model. The selected id is independent of the rows, so a search that hides the item
 * leaves its detail open.
 */
#include "ColloquayMac/Library/LibraryListPage.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Library/TwoLineDelegate.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/SearchField.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tov {

LibraryListPage::LibraryListPage(AppModel& model, QString projectID, LibraryKind kind,
                                 const Look& look, QWidget* parent)
    : LibraryPage(model, std::move(projectID), kind, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* listColumn = new QWidget;
  listColumn->setFixedWidth(look.listWidth);
  auto* column = new QVBoxLayout(listColumn);
  column->setContentsMargins(8, 8, 8, 8);
  auto* toolbar = new QHBoxLayout;
  auto* searchBox = new SearchField(look.searchPrompt);
  m_search = searchBox->lineEdit();
  auto* create = new QPushButton(Icons::icon(Icons::Symbol::add), look.newTitle);
  create->setObjectName(QStringLiteral("newButton"));
  searchBox->fitHeight(create->sizeHint().height());
  toolbar->addWidget(searchBox, 1);
  toolbar->addWidget(create);
  column->addLayout(toolbar);
  m_list = new QListView;
  m_list->setObjectName(look.listName);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  if (look.emptyState) {
    m_emptyState = addListWithEmptyState(*column, m_list, look.symbol, QString());
  } else {
    column->addWidget(m_list, 1);
  }
  row->addWidget(listColumn);
  row->addWidget(new Divider(Qt::Vertical));
  m_pane = new QStackedWidget;
  m_placeholder = makePlaceholder(look.symbol, look.placeholderTitle);
  m_placeholder->setObjectName(QStringLiteral("detailPlaceholder"));
  m_pane->addWidget(m_placeholder);
  row->addWidget(m_pane, 1);

  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_query = text;
    refreshList();
  });
  connect(create, &QPushButton::clicked, this, [this] { createItem(); });
}

LibraryListPage::~LibraryListPage() = default;

void LibraryListPage::showRows(QAbstractItemModel& rows) {
  m_list->setModel(&rows);
  // setModel() gives the view a new selection model, so the connection has to be made after it.
  connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // Section headers carry no id.
            const QString id = current.data(TwoLineDelegate::idRole).toString();
            // An invalid current index yields an empty id too, so a list that loses its current
            // row doesn't clear the selection.
            if (!id.isEmpty())
              select(id);
          });
}

void LibraryListPage::setQuery(const QString& query) {
  m_search->setText(query);
}

void LibraryListPage::select(const std::optional<QString>& itemID) {
  if (itemID == m_selectedID)
    return;
  // Stored before the two calls below, since both read it.
  m_selectedID = itemID;
  showSelection();
  refreshDetail();
}

void LibraryListPage::libraryChanged() {
  refreshList();
  refreshDetail();
}

void LibraryListPage::applyLibraryFocus() {
  const std::optional<QString> itemID = takeLibraryFocus();
  if (!itemID)
    return;
  // The search is cleared first, because an item it filters out has no row that select() could
  // mark.
  setQuery(QString());
  select(*itemID);
}

void LibraryListPage::replaceRows(const std::function<void()>& replace) {
  // Rows leaving the list must not move the selection to a neighbour.
  {
    const QSignalBlocker blocker(m_list->selectionModel());
    replace();
  }
  // The selected item may now sit at another index or at none, so its row is looked up afresh once
  // `replace` is done.
  showSelection();
}

void LibraryListPage::showSelection() {
  showCurrent(*m_list, m_selectedID ? indexOf(*m_selectedID) : QModelIndex());
}

void LibraryListPage::refreshDetail() {
  // Reuses the detail only for the item it was made for. With a detail for "a" and "b" now
  // selected, the ids differ, updateDetail() is skipped and a new detail is made.
  if (m_detail && m_selectedID && *m_selectedID == m_detailID &&
      updateDetail(*m_detail, m_detailID))
    return;
  if (m_detail) {
    discardWidget(m_detail);
    m_detail = nullptr;
  }
  // An item the library lacks gives no detail and ends at the placeholder. m_selectedID is kept,
  // so the detail appears once a later library value holds the item.
  m_detail = m_selectedID ? makeDetail(*m_selectedID) : nullptr;
  if (!m_detail) {
    m_detailID.clear();
    m_pane->setCurrentWidget(m_placeholder);
    return;
  }
  m_detailID = *m_selectedID;
  m_pane->addWidget(m_detail);
  m_pane->setCurrentWidget(m_detail);
}

} // namespace tov
