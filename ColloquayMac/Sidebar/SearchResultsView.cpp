/*
 * Shows the model's search state on one of three stacked pages: a panel with a symbol and a
 * message, a blank page, or a scrolling list of hits. Changes in the model and in the theme's
 * appearance lead to the same rebuild, which reads the whole state afresh, so the order in which
 * signals arrive does not matter. A click on a row passes its hit back to the model, directly for
 * a meeting, or as a sidebar selection and a focus for a library entry.
 */
#include "ColloquayMac/Sidebar/SearchResultsView.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/SearchHitText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Sidebar/SearchHitRow.h"
#include "ColloquayMac/Shell/Icons.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tov {
namespace {

// There is no default case, so a compiler that checks switches can report a kind added to the enum
// but not here. Q_UNREACHABLE promises that no other value arrives; breaking that promise is
// undefined behaviour.
LibraryKind libraryKindOf(LibrarySearchKind kind) {
  switch (kind) {
  case LibrarySearchKind::person:
    return LibraryKind::people;
  case LibrarySearchKind::todo:
    return LibraryKind::todos;
  case LibrarySearchKind::card:
    return LibraryKind::cards;
  }
  Q_UNREACHABLE();
  return LibraryKind::people;
}

} // namespace

SearchResultsView::SearchResultsView(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_pages(new QStackedLayout(this)), m_panel(new QWidget),
      m_panelIcon(new QLabel), m_panelTitle(plainLabel()), m_blank(new QWidget), m_list(new QWidget),
      m_listLayout(new QVBoxLayout(m_list)) {
  setObjectName(QStringLiteral("searchResults"));
  // The empty-state panel: a symbol over a title, centred.
  auto* panelLayout = new QVBoxLayout(m_panel);
  panelLayout->addStretch();
  panelLayout->addWidget(m_panelIcon, 0, Qt::AlignHCenter);
  panelLayout->addWidget(m_panelTitle, 0, Qt::AlignHCenter);
  panelLayout->addStretch();
  m_panelTitle->setObjectName(QStringLiteral("panelTitle"));
  m_panelTitle->setWordWrap(true);
  m_panelTitle->setAlignment(Qt::AlignCenter);
  m_panelTitle->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title3));

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("searchList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(m_list);
  scroll->viewport()->setAutoFillBackground(false);
  m_list->setAutoFillBackground(false);
  m_listLayout->setContentsMargins(4, 4, 4, 4);
  m_listLayout->setSpacing(0);

  // The order counts: rebuild() picks the list by its index, 2. Adding the pages also gives the
  // parentless panel, blank page and scroll area their parent, which then owns them.
  m_pages->addWidget(m_panel);
  m_pages->addWidget(m_blank);
  m_pages->addWidget(scroll);

  // The four signals have one member pointer type, which lets a single loop connect them. A search
  // that changes several of these properties rebuilds once for each signal.
  for (auto changed : {&AppModel::searchResultsChanged, &AppModel::isSearchingChanged,
                       &AppModel::searchErrorChanged, &AppModel::searchTextChanged})
    connect(&m_model, changed, this, &SearchResultsView::rebuild);
  // Rows take their colours when built.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &SearchResultsView::rebuild);
  // The model may already hold results or an error before any signal reaches this view.
  rebuild();
}

SearchResultsView::~SearchResultsView() = default;

QString SearchResultsView::panelTitle() const {
  return m_panelTitle->text();
}

// In order from top to bottom. Headers fail the cast, and the closing stretch has no widget, which
// casts to null. The panel and the blank page leave the list as it was, so the rows last built are
// still found while one of them shows.
QList<QWidget*> SearchResultsView::rows() const {
  QList<QWidget*> found;
  for (int i = 0; i < m_listLayout->count(); ++i)
    if (auto* row = qobject_cast<SearchHitRow*>(m_listLayout->itemAt(i)->widget()))
      found << row;
  return found;
}

QStringList SearchResultsView::sectionTitles() const {
  QStringList titles;
  for (int i = 0; i < m_listLayout->count(); ++i) {
    QWidget* widget = m_listLayout->itemAt(i)->widget();
    // The name justifies the cast below: addSection() gives it to labels only, and hit rows get no
    // name here.
    if (widget && widget->objectName() == QStringLiteral("sectionHeader"))
      titles << static_cast<QLabel*>(widget)->text();
  }
  return titles;
}

void SearchResultsView::rebuild() {
  const SearchResults& results = m_model.searchResults();
  const QString query = text::trimmed(m_model.searchText());
  // An error comes before any results the model still holds.
  if (const auto& error = m_model.searchError()) {
    m_content = Content::error;
    m_panelTitle->setText(*error);
    Icons::show(*m_panelIcon, Icons::Symbol::searchFailed, 40, Icons::secondaryColor);
    m_pages->setCurrentWidget(m_panel);
    return;
  }
  // Blank while the search runs, so that "not found" appears only once it is over. If the model
  // still holds results during a search, the list stays up, marked for the new query.
  if (results.isEmpty()) {
    if (m_model.isSearching()) {
      m_content = Content::pending;
      m_pages->setCurrentWidget(m_blank);
      return;
    }
    m_content = Content::empty;
    m_panelTitle->setText(localized("没有找到『%@』", query));
    Icons::show(*m_panelIcon, Icons::Symbol::search, 40, Icons::secondaryColor);
    m_pages->setCurrentWidget(m_panel);
    return;
  }
  m_content = Content::list;
  // Hits are few (at most 20 a list): rows are rebuilt, so a newer query re-marks them.
  while (QLayoutItem* item = m_listLayout->takeAt(0)) {
    // Later: the row being clicked may be the one whose click rebuilds the list.
    if (QWidget* widget = item->widget()) {
      // Deletion waits for the event loop, and the widget has already left the layout; without
      // hiding, it would stay drawn under or over the new rows till then.
      widget->hide();
      widget->deleteLater();
    }
    // takeAt() hands the item over to the caller; deleting it does not delete its widget.
    delete item;
  }
  // A name such as #000000, without the alpha channel.
  const QString emphasis = ColloquayTheme::current(ColloquayTheme::SystemColor::label).name();
  if (!results.meetings.isEmpty()) {
    addSection(SearchHitText::meetingSectionTitle(results.meetings.size()));
    for (const MeetingSearchHit& hit : results.meetings) {
      auto* row = new SearchHitRow(
          hit.title, SearchHitText::meetingLine(hit),
          SearchHitText::highlightedSnippet(SearchHitText::placeLabel(hit.place), hit.snippet,
                                            query, emphasis),
          true, m_list);
      // The hit is captured by value: the loop's reference points into the model's results, which
      // may be replaced while the row exists.
      connect(row, &QAbstractButton::clicked, this, [this, hit] { openMeetingHit(hit); });
      m_listLayout->addWidget(row);
    }
  }
  // Sets the order of the sections below the meetings. The pointers refer to the model's own lists
  // and are used only during this call.
  const std::pair<LibrarySearchKind, const QList<LibrarySearchHit>*> libraries[] = {
      {LibrarySearchKind::todo, &results.todos},
      {LibrarySearchKind::card, &results.cards},
      {LibrarySearchKind::person, &results.people},
  };
  for (const auto& [kind, hits] : libraries) {
    if (hits->isEmpty())
      continue;
    addSection(SearchHitText::librarySectionTitle(kind, hits->size()));
    for (const LibrarySearchHit& hit : *hits) {
      // Without a snippet the row has two lines; a meeting's row has the third in any case, as
      // that one also takes the place label.
      auto* row = new SearchHitRow(
          hit.title, SearchHitText::libraryLine(hit),
          SearchHitText::highlightedSnippet({}, hit.snippet, query, emphasis),
          !hit.snippet.isEmpty(), m_list);
      connect(row, &QAbstractButton::clicked, this, [this, hit] { openLibraryHit(hit); });
      m_listLayout->addWidget(row);
    }
  }
  // Takes up the spare height, so that a few rows stay at the top instead of spreading out. The
  // next rebuild removes it along with the rows.
  m_listLayout->addStretch();
  m_pages->setCurrentIndex(2);
}

void SearchResultsView::addSection(const QString& title) {
  QLabel* header = plainLabel(title, m_list);
  header->setObjectName(QStringLiteral("sectionHeader"));
  QFont font = ColloquayTheme::font(ColloquayTheme::TextStyle::subheadline);
  font.setWeight(QFont::DemiBold);
  header->setFont(font);
  header->setContentsMargins(8, 10, 8, 2);
  m_listLayout->addWidget(header);
}

void SearchResultsView::openMeetingHit(const MeetingSearchHit& hit) {
  m_model.openSearchHit(hit);
}

// The selection and the focus carry the same kind and project, so the hit is looked for in the
// library being opened. The earlier detail focus is cleared first.
void SearchResultsView::openLibraryHit(const LibrarySearchHit& hit) {
  const LibraryKind kind = libraryKindOf(hit.kind);
  m_model.setDetailFocus(std::nullopt);
  m_model.setSidebarSelections({SidebarItem::library(hit.projectID, kind)});
  m_model.setLibraryFocus(LibraryFocus{kind, hit.projectID, hit.id});
}

} // namespace tov
