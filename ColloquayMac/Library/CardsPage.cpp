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

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tov {
namespace {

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
    const QFontMetrics metrics(ColloquayTheme::font(ColloquayTheme::TextStyle::subheadline));
    return {option.rect.width(), metrics.height() + 10};
  }
};

} // namespace

CardsPage::CardsPage(AppModel& model, QString projectID, QWidget* parent)
    : LibraryPage(model, std::move(projectID), LibraryKind::cards, parent) {
  setObjectName(QStringLiteral("cardsPage"));
  setWindowTitle(localized("学习卡"));
  m_rows = new KeyedListModel<CardListRow>(
      [](const CardListRow& row) { return row.id; },
      [](const CardListRow& row, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole:
          return row.section ? label(*row.section) : row.card.title;
        case TwoLineDelegate::subtitleRole:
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
  m_rows->setFlags([](const CardListRow& row) {
    return row.section ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* listColumn = new QWidget;
  listColumn->setFixedWidth(300);
  auto* column = new QVBoxLayout(listColumn);
  column->setContentsMargins(8, 8, 8, 8);
  auto* toolbar = new QHBoxLayout;
  m_search = new QLineEdit;
  m_search->setObjectName(QStringLiteral("searchField"));
  m_search->setPlaceholderText(localized("搜索学习卡"));
  m_search->setClearButtonEnabled(true);
  auto* create = new QPushButton(Icons::icon(Icons::Symbol::add), localized("新建学习卡"));
  create->setObjectName(QStringLiteral("newButton"));
  toolbar->addWidget(m_search, 1);
  toolbar->addWidget(create);
  column->addLayout(toolbar);
  auto* listArea = new QWidget;
  auto* stack = new QStackedLayout(listArea);
  stack->setStackingMode(QStackedLayout::StackAll);
  m_list = new QListView;
  m_list->setObjectName(QStringLiteral("cardList"));
  m_list->setModel(m_rows);
  m_list->setItemDelegate(new CardListDelegate(m_list));
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_emptyState = makePlaceholder(Icons::Symbol::idea, QString());
  m_emptyState->setObjectName(QStringLiteral("emptyState"));
  m_emptyState->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_emptyTitle = m_emptyState->findChild<QLabel*>(QStringLiteral("placeholderTitle"));
  stack->addWidget(m_emptyState);
  stack->addWidget(m_list);
  column->addWidget(listArea, 1);
  row->addWidget(listColumn);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::VLine);
  row->addWidget(divider);
  m_pane = new QStackedWidget;
  m_placeholder = makePlaceholder(Icons::Symbol::idea, localized("选择一张学习卡"));
  m_placeholder->setObjectName(QStringLiteral("detailPlaceholder"));
  m_pane->addWidget(m_placeholder);
  row->addWidget(m_pane, 1);

  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_query = text;
    refreshList();
  });
  connect(create, &QPushButton::clicked, this, [this] { createCard(); });
  connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const QString id = current.data(TwoLineDelegate::idRole).toString();
            if (!id.isEmpty())
              select(id);
          });
  refreshList();
  refreshDetail();
  startLoading();
}

CardsPage::~CardsPage() = default;

void CardsPage::setQuery(const QString& query) {
  m_search->setText(query);
}

void CardsPage::select(const std::optional<QString>& cardID) {
  if (cardID == m_selectedID)
    return;
  m_selectedID = cardID;
  showCurrent(*m_list, cardID ? m_rows->indexFor(*cardID) : QModelIndex());
  refreshDetail();
}

void CardsPage::libraryChanged() {
  refreshList();
  refreshDetail();
}

void CardsPage::applyLibraryFocus() {
  const std::optional<QString> itemID = takeLibraryFocus();
  if (!itemID)
    return;
  setQuery(QString());
  select(*itemID);
}

void CardsPage::refreshList() {
  const QList<CardGroup> groups =
      filterCards(m_library ? m_library->cards : QList<LearningCardRecord>(), m_query);
  QList<CardListRow> rows;
  for (const CardGroup& group : groups) {
    rows << CardListRow{QStringLiteral("section:") + toStored(group.type), group.type, {}};
    for (const LearningCardRecord& card : group.cards)
      rows << CardListRow{card.id, std::nullopt, card};
  }
  // Rows leaving the list must not move the selection to a neighbour.
  {
    const QSignalBlocker blocker(m_list->selectionModel());
    m_rows->setRows(std::move(rows));
  }
  m_emptyState->setVisible(groups.isEmpty());
  m_emptyTitle->setText(text::trimmedBlanks(m_query).isEmpty() ? localized("还没有学习卡")
                                                               : localized("没有匹配的学习卡"));
  showCurrent(*m_list, m_selectedID ? m_rows->indexFor(*m_selectedID) : QModelIndex());
}

// The detail is identified by the card's id: another card gets a fresh form.
void CardsPage::refreshDetail() {
  std::optional<LearningCardRecord> card;
  if (m_selectedID && m_library)
    for (const LearningCardRecord& candidate : m_library->cards)
      if (candidate.id == *m_selectedID) {
        card = candidate;
        break;
      }
  if (!card) {
    if (m_detail) {
      discardWidget(m_detail);
      m_detail = nullptr;
    }
    m_pane->setCurrentWidget(m_placeholder);
    return;
  }
  if (m_detail && m_detail->card().id == card->id) {
    if (!(m_detail->card() == *card))
      m_detail->setCard(*card);
    return;
  }
  if (m_detail)
    discardWidget(m_detail);
  m_detail = new CardDetail(m_model, *card);
  m_pane->addWidget(m_detail);
  m_pane->setCurrentWidget(m_detail);
}

void CardsPage::createCard() {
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
