/*
 * Shows a project's cards as a flat list in which section headers and cards are rows of the same
 * model. refreshList() turns the filtered groups into rows, and the delegate uses sectionRole to
 * tell the two kinds apart. makeDetail() and updateDetail() look the card up by id in m_library,
 * the same data the rows come from. The base page decides when these overrides run, so they must
 * cope with m_library being empty.
 */
#include "ColloquayMac/Library/CardsPage.h"

#include "ColloquayMac/Library/CardDetail.h"
#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Library/TwoLineDelegate.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/LibraryFilters.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QLabel>
#include <QListView>
#include <QPainter>

namespace tov {
namespace {

// Answered in the same switch as subtitleRole and idRole, so its value must differ from both.
constexpr int sectionRole = Qt::UserRole + 3;

// Section rows as headers, card rows as title and one line of summary.
class CardListDelegate : public TwoLineDelegate {
public:
  using TwoLineDelegate::TwoLineDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!index.data(sectionRole).toBool()) {
      TwoLineDelegate::paint(painter, option, index);
      return;
    }
    // The view uses one painter for many rows, so the font and pen set here must not carry over to
    // the next one.
    painter->save();
    painter->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::subheadline));
    painter->setPen(ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel));
    painter->drawText(option.rect.adjusted(8, 6, -8, -2), Qt::AlignLeft | Qt::AlignBottom,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override {
    if (!index.data(sectionRole).toBool())
      return TwoLineDelegate::sizeHint(option, index);
    // Measures with the font that paint() uses. A font height of 15 gives a row of 25; paint()
    // takes off 6 at the top and 2 at the bottom, leaving 17 for the text.
    const QFontMetrics metrics(ColloquayTheme::font(ColloquayTheme::TextStyle::subheadline));
    return {option.rect.width(), metrics.height() + 10};
  }
};

} // namespace

CardsPage::CardsPage(AppModel& model, QString projectID, QWidget* parent)
    : LibraryListPage(model, std::move(projectID), LibraryKind::cards,
                      {.listWidth = 300,
                       .listName = QStringLiteral("cardList"),
                       .searchPrompt = localized("搜索学习卡"),
                       .newTitle = localized("新建学习卡"),
                       .symbol = Icons::Symbol::idea,
                       .placeholderTitle = localized("选择一张学习卡"),
                       .emptyState = true},
                      parent) {
  setObjectName(QStringLiteral("cardsPage"));
  setWindowTitle(localized("学习卡"));
  // The first function gives the model each row's key, the second its data. A header answers with
  // its type's label and with an empty subtitle and id, so it cannot be mistaken for a card.
  m_rows = new KeyedListModel<CardListRow>(
      [](const CardListRow& row) -> const QString& { return row.id; },
      [](const CardListRow& row, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole:
          return row.section ? label(*row.section) : row.card.title;
        case TwoLineDelegate::subtitleRole:
          // Takes the text up to the first line break: "a\nb" gives "a".
          return row.section ? QString() : row.card.summary.section(u'\n', 0, 0);
        case TwoLineDelegate::idRole:
          return row.section ? QString() : row.card.id;
        case sectionRole:
          return row.section.has_value();
        default:
          return {};
        }
      },
      this);
  // Headers stay enabled but cannot be selected, so a selection is always a card.
  m_rows->setFlags([](const CardListRow& row) {
    return row.section ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  });
  showRows(*m_rows);
  list()->setItemDelegate(new CardListDelegate(list()));
  // Must be set before refreshList(), which writes the title through it, just as m_rows must exist
  // by then.
  m_emptyTitle = emptyState()->findChild<QLabel*>(QStringLiteral("placeholderTitle"));
  // These calls belong in this constructor: while the base constructor runs, virtual calls do not
  // yet reach the overrides of this class.
  refreshList();
  refreshDetail();
  startLoading();
}

CardsPage::~CardsPage() = default;

// Gives null when no detail is shown or when it is another kind of widget.
CardDetail* CardsPage::detail() const {
  return qobject_cast<CardDetail*>(shownDetail());
}

QModelIndex CardsPage::indexOf(const QString& itemID) const {
  return m_rows->indexFor(itemID);
}

// Until a library has arrived this works on an empty list, so the page shows its empty state. Each
// group adds one header and then its cards: two groups of 3 and 1 cards make 6 rows.
void CardsPage::refreshList() {
  const QList<CardGroup> groups =
      filterCards(m_library ? m_library->cards : QList<LearningCardRecord>(), query());
  QList<CardListRow> rows;
  for (const CardGroup& group : groups) {
    // The prefix keeps header keys apart from card ids, as both are looked up in the same model.
    rows << CardListRow{QStringLiteral("section:") + toStored(group.type), group.type, {}};
    for (const LearningCardRecord& card : group.cards)
      rows << CardListRow{card.id, std::nullopt, card};
  }
  // The lambda refers to the local list and moves it out, so it has to run at most once and before
  // this method returns.
  replaceRows([this, &rows] { m_rows->setRows(std::move(rows)); });
  emptyState()->setVisible(groups.isEmpty());
  // A search of blanks only counts as no search, so it gives the text for a project without cards,
  // not the one for no match.
  m_emptyTitle->setText(text::trimmedBlanks(query()).isEmpty() ? localized("还没有学习卡")
                                                               : localized("没有匹配的学习卡"));
}

// Returns a copy, so a caller can keep the card even after m_library is replaced.
std::optional<LearningCardRecord> CardsPage::card(const QString& cardID) const {
  if (m_library)
    for (const LearningCardRecord& candidate : m_library->cards)
      if (candidate.id == cardID)
        return candidate;
  return std::nullopt;
}

QWidget* CardsPage::makeDetail(const QString& itemID) {
  const std::optional<LearningCardRecord> shown = card(itemID);
  return shown ? new CardDetail(m_model, *shown) : nullptr;
}

// Returns false when the card is no longer in the library. An equal card is not passed on, so a
// change elsewhere in the library leaves this form alone. The cast relies on makeDetail() creating
// nothing but CardDetail.
bool CardsPage::updateDetail(QWidget& detail, const QString& itemID) {
  const std::optional<LearningCardRecord> shown = card(itemID);
  if (!shown)
    return false;
  auto& form = static_cast<CardDetail&>(detail);
  if (!(form.card() == *shown))
    form.setCard(*shown);
  return true;
}

// The new card gets a title at once, since the form refuses to save an empty one. It is selected
// by its id, and only if the creation did not throw.
void CardsPage::createItem() {
  try {
    const LearningCardRecord card = m_model.environment().engine->database()->createLearningCard(
        m_projectID, LearningCardType::conceptCard, localized("新学习卡"), {}, {}, {}, {},
        std::nullopt, {}, QDateTime::currentDateTimeUtc());
    select(card.id);
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("新建学习卡失败"));
  }
}

} // namespace tov
