#include "ColloquayMac/Notes/MeetingMarkdownView.h"

#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Notes/MarkdownBlockViews.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "TovCore/Support/Async.h"
#include "TovEngine/MarkdownBlocks.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <vector>

namespace tov {

namespace {

using markdown::blockSpacing;

// About how much text is measured, or laid out, before the window handles its events again;
// a note of no more is whole when its text is set, every block with its view.
constexpr qsizetype textPerTurn = 20'000;
// What a block costs beside its text, in characters of text.
constexpr qsizetype blockCost = 100;
// The most views made in one turn for blocks about to come into sight; those in sight get
// theirs at once, however many.
constexpr int viewsAheadPerTurn = 24;
// How far beyond the sight views are made ahead, and how far they are kept, in sights.
constexpr int sightsAhead = 1;
constexpr int sightsKept = 3;

// The longest text parsed into blocks on the window's thread: a longer one is parsed on a
// worker, as parsing a few megabytes holds the window for some tens of milliseconds.
constexpr qsizetype parsedAtOnce = 1'000'000;

QCoro::Task<void> parseAway(QString text, std::function<void(QList<MarkdownBlock>)> done) {
  // A named callable: a temporary in the awaited call would end twice under g++ 12.
  auto parse = [text] { return MarkdownBlocks::parse(text); };
  QList<MarkdownBlock> blocks = co_await onWorkerThread(std::move(parse));
  done(std::move(blocks));
}

// The tops of a column's blocks: a Fenwick tree over each block's height with the spacing
// after it, so that a height changes, and the block at a height is found, in time
// logarithmic in the blocks.
class Tops {
public:
  void reset(const std::vector<int>& heights) {
    const size_t count = heights.size();
    m_tree.assign(count + 1, 0);
    for (size_t at = 1; at <= count; ++at) {
      m_tree[at] += heights[at - 1] + blockSpacing;
      if (const size_t parent = at + lowest(at); parent <= count)
        m_tree[parent] += m_tree[at];
    }
  }

  void add(size_t index, qint64 delta) {
    for (size_t at = index + 1; at < m_tree.size(); at += lowest(at))
      m_tree[at] += delta;
  }

  // The heights and spacings of the blocks before `index`.
  [[nodiscard]] qint64 before(size_t index) const {
    qint64 sum = 0;
    for (size_t at = std::min(index, m_tree.size() - 1); at > 0; at -= lowest(at))
      sum += m_tree[at];
    return sum;
  }

  // The number of blocks that end, spacing included, at or above `y`: the index of the block
  // at `y`.
  [[nodiscard]] size_t endingBy(qint64 y) const {
    size_t position = 0;
    for (size_t step = std::bit_floor(m_tree.size() - 1); step > 0; step >>= 1) {
      if (const size_t next = position + step; next < m_tree.size() && m_tree[next] <= y) {
        position = next;
        y -= m_tree[next];
      }
    }
    return position;
  }

private:
  static size_t lowest(size_t at) { return at & (~at + 1); }

  std::vector<qint64> m_tree{0};
};

} // namespace

struct MeetingMarkdownView::Column {
  struct Slot {
    int height = 0;  // measured at `width`, or a guess
    bool measured = false;
    QWidget* view = nullptr;
  };
  struct Place {
    qsizetype index;
    int offset;  // of the area's top below the block's
    bool atEnd = false;  // the reader is at the note's end, and stays there
  };

  QList<MarkdownBlock> blocks;
  std::vector<Slot> slots;
  Tops tops;
  // Of the heights, those of the blocks whose height follows the width.
  qint64 wrapping = 0;
  int width = 0;  // the width the blocks are measured at
  qsizetype measured = 0;
  qsizetype sweep = 0;  // the next block to measure in order
  // Views only for the blocks in sight: a note longer than one turn builds.
  bool lazy = false;
  // Blocks about to come into sight wait for a view.
  bool sightPending = false;
  QList<qsizetype> made;  // the blocks with views
  markdown::LongTexts longTexts;
  // Cards of the text before, by position, out of sight until the new text's block there
  // gets its view.
  QHash<qsizetype, QPointer<MermaidDiagramView>> cards;
  // What the reader made of the cards that went out of sight (the source shown, a failure),
  // by position: a card made there again takes it back.
  QHash<qsizetype, MermaidDiagramView::State> cardStates;
  // The block at the top of the view, kept there while the column changes.
  std::optional<Place> place;
  bool keeping = false;  // while the place is being put back
  // A long text's blocks are being parsed away from the window's thread.
  bool parsing = false;
  quint64 generation = 0;  // of the text
  int reportedHeight = -1;
};

MeetingMarkdownView::MeetingMarkdownView(bool nested, QWidget* parent)
    : QAbstractScrollArea(parent), m_nested(nested), m_column(std::make_unique<Column>()) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The blocks draw on the page's background.
  viewport()->setBackgroundRole(QPalette::NoRole);
  viewport()->setAutoFillBackground(false);
  if (nested) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  } else {
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalScrollBar()->setSingleStep(20);
  }
  m_column->width = viewport()->width();
  m_step = new QTimer(this);
  m_step->setSingleShot(true);
  m_step->setInterval(0);
  connect(m_step, &QTimer::timeout, this, &MeetingMarkdownView::turn);
  // Colours are baked into the block views: a new appearance draws them again.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &MeetingMarkdownView::restyle);
}

MeetingMarkdownView::~MeetingMarkdownView() = default;

QString MeetingMarkdownView::inlineText(QStringView source) { return markdown::inlineHtml(source); }

void MeetingMarkdownView::setText(const QString& text) {
  if (m_built && text == m_text)
    return;
  m_text = text;
  rebuild();
}

void MeetingMarkdownView::rebuild() {
  m_built = true;
  // The turn the text before still had coming must not run after this build, which may end at once.
  m_step->stop();
  Column& c = *m_column;
  ++c.generation;
  // Matched by position once the new text's blocks are known: a card that stays in its place
  // keeps its state.
  for (const qsizetype index : std::as_const(c.made)) {
    QWidget* view = c.slots[size_t(index)].view;
    if (auto* card = qobject_cast<MermaidDiagramView*>(view)) {
      card->hide();
      c.cards.insert(index, card);
    } else {
      delete view;
    }
  }
  c.made.clear();
  c.longTexts.clear();
  c.blocks.clear();
  c.slots.clear();
  c.tops.reset({});
  c.measured = 0;
  c.sweep = 0;
  c.sightPending = false;
  c.place.reset();
  c.lazy = false;
  if (m_text.size() <= parsedAtOnce) {
    adopt(MarkdownBlocks::parse(m_text));
    return;
  }
  c.parsing = true;
  reportHeight();
  const QPointer<MeetingMarkdownView> self(this);
  (void)parseAway(m_text, [self, generation = c.generation](QList<MarkdownBlock> blocks) {
    // A newer text may have come meanwhile.
    if (self && self->m_column->generation == generation)
      self->adopt(std::move(blocks));
  });
}

void MeetingMarkdownView::adopt(QList<MarkdownBlock> blocks) {
  Column& c = *m_column;
  c.parsing = false;
  c.blocks = std::move(blocks);
  for (auto card = c.cards.begin(); card != c.cards.end();) {
    if (card.value() && card.key() < c.blocks.size() && markdown::isDiagram(c.blocks[card.key()], m_nested)) {
      ++card;
    } else {
      delete card.value().data();
      card = c.cards.erase(card);
    }
  }
  // A card's state holds for its source: a new one starts afresh.
  for (auto state = c.cardStates.begin(); state != c.cardStates.end();) {
    const bool same = state.key() < c.blocks.size() && markdown::isDiagram(c.blocks[state.key()], m_nested) &&
                      std::get<MarkdownCode>(c.blocks[state.key()]).text == state.value().code;
    state = same ? std::next(state) : c.cardStates.erase(state);
  }

  c.width = viewport()->width();
  const markdown::HeightGuess guess(font(), c.width);
  std::vector<int> heights;
  heights.reserve(size_t(c.blocks.size()));
  qsizetype cost = 0;
  c.wrapping = 0;
  for (const MarkdownBlock& block : std::as_const(c.blocks)) {
    heights.push_back(guess(block));
    if (markdown::wrapsWithWidth(block, m_nested))
      c.wrapping += heights.back();
    cost += blockCost + markdown::blockTextLength(block);
  }
  c.slots.assign(heights.size(), {});
  for (size_t index = 0; index < heights.size(); ++index)
    c.slots[index].height = heights[index];
  c.tops.reset(heights);
  c.lazy = cost > textPerTurn;
  if (!c.lazy) {
    for (qsizetype index = 0; index < c.blocks.size(); ++index)
      makeView(index);
    c.sweep = c.blocks.size();
    place();
    reportHeight();
    if (!c.longTexts.isEmpty())
      scheduleTurn();
    return;
  }
  // Blocks are measured at the width the view is shown at, not at a widget's first one: till
  // it has one, only the first screen gets its views.
  if (testAttribute(Qt::WA_Resized)) {
    turn();
    return;
  }
  qsizetype budget = textPerTurn;
  settle(budget);
  scheduleTurn();
}

void MeetingMarkdownView::restyle() {
  Column& c = *m_column;
  if (!c.lazy) {
    m_built = false;
    setText(m_text);
    return;
  }
  QList<qsizetype> kept;
  for (const qsizetype index : std::as_const(c.made)) {
    Column::Slot& slot = c.slots[size_t(index)];
    // A card follows the appearance itself.
    if (qobject_cast<MermaidDiagramView*>(slot.view)) {
      kept.append(index);
      continue;
    }
    delete std::exchange(slot.view, nullptr);
    // A long block's view is made again, and its parts, in the turns to come.
    if (markdown::isLongBlock(c.blocks[index]) && slot.measured) {
      slot.measured = false;
      --c.measured;
      c.sweep = std::min(c.sweep, index);
    }
  }
  c.made = kept;
  c.longTexts.clear();
  qsizetype budget = textPerTurn;
  settle(budget);
  scheduleTurn();
}

void MeetingMarkdownView::scheduleTurn() {
  if (!m_step->isActive())
    m_step->start();
}

void MeetingMarkdownView::turn() {
  Column& c = *m_column;
  qsizetype budget = textPerTurn;
  settle(budget);
  const QFont columnFont = font();
  while (budget > 0) {
    // A block's long text is finished before the blocks after it are measured.
    if (const qsizetype part = markdown::addLongTextPart(c.longTexts)) {
      budget -= part;
      continue;
    }
    if (c.sweep >= c.blocks.size())
      break;
    const qsizetype index = c.sweep++;
    if (c.slots[size_t(index)].measured)
      continue;
    const MarkdownBlock& block = c.blocks[index];
    if (markdown::isLongBlock(block)) {
      // Measured by its view, whose parts take turns of their own.
      makeView(index);
      budget -= blockCost;
    } else {
      setHeight(index, measure(index, columnFont), true);
      budget -= blockCost + markdown::blockTextLength(block);
    }
  }
  qsizetype nothing = 0;
  settle(nothing);
  if (c.sweep < c.blocks.size() || c.measured < c.blocks.size() || !c.longTexts.isEmpty() ||
      c.sightPending)
    scheduleTurn();
}

void MeetingMarkdownView::settle(qsizetype& budget) {
  // Putting the place back scrolls, which brings other blocks into sight.
  for (int round = 0; round < 3; ++round) {
    showSight(budget);
    refreshViewHeights();
    place();
    if (!keepPlace())
      break;
  }
  releaseFarViews();
  reportHeight();
}

void MeetingMarkdownView::relayout() {
  Column& c = *m_column;
  // Nothing lays out at no width: the view waits for one, and is laid out from the width
  // before to that one.
  if (viewport()->width() <= 0)
    return;
  const int before = c.width;
  c.width = viewport()->width();
  if (c.blocks.isEmpty())
    return;
  // The reader's place within the top block keeps its share of the block.
  std::optional<double> share;
  if (c.place) {
    const int height = c.slots[size_t(c.place->index)].height;
    share = height > 0 ? double(c.place->offset) / height : 0.0;
  }
  const markdown::HeightGuess guess(font(), c.width);
  std::vector<int> heights;
  heights.reserve(c.slots.size());
  c.wrapping = 0;
  for (size_t index = 0; index < c.slots.size(); ++index) {
    Column::Slot& slot = c.slots[index];
    const MarkdownBlock& block = c.blocks[qsizetype(index)];
    const bool wraps = markdown::wrapsWithWidth(block, m_nested);
    slot.measured = false;
    // Till its turn, a text is as many lines as the same area of text takes at the width before.
    if (!slot.view && wraps)
      slot.height = before > 0 ? std::max(1, int(qint64(slot.height) * before / c.width))
                               : guess(block);
    heights.push_back(slot.height);
    if (wraps)
      c.wrapping += slot.height;
  }
  c.tops.reset(heights);
  c.measured = 0;
  c.sweep = 0;
  // The views there are take the new width first: a callout's body is measured at its own.
  place();
  refreshViewHeights();
  if (c.place && share)
    c.place->offset = int(*share * c.slots[size_t(c.place->index)].height);
  qsizetype budget = textPerTurn;
  settle(budget);
  scheduleTurn();
}

void MeetingMarkdownView::showSight(qsizetype& budget) {
  Column& c = *m_column;
  c.sightPending = false;
  if (!c.lazy || c.blocks.isEmpty())
    return;
  const QRect seen = sight();
  if (seen.isEmpty())
    return;
  const auto make = [&](int top, int bottom, int* allowance) {
    for (qsizetype index = std::max<qsizetype>(0, blockAt(top));
         index < c.blocks.size() && blockTop(index) <= bottom; ++index) {
      if (c.slots[size_t(index)].view)
        continue;
      if (allowance && (*allowance)-- <= 0) {
        c.sightPending = true;
        return;
      }
      budget -= blockCost + std::min<qsizetype>(markdown::blockTextLength(c.blocks[index]), textPerTurn);
      makeView(index);
    }
  };
  const int reach = seen.height() * sightsAhead;
  int allowance = viewsAheadPerTurn;
  make(seen.top(), seen.bottom(), nullptr);
  make(seen.bottom() + 1, seen.bottom() + reach, &allowance);
  make(seen.top() - reach, seen.top() - 1, &allowance);
}

void MeetingMarkdownView::releaseFarViews() {
  Column& c = *m_column;
  if (!c.lazy)
    return;
  const QRect seen = sight();
  if (seen.isEmpty())
    return;
  const int reach = seen.height() * sightsKept;
  for (qsizetype at = 0; at < c.made.size();) {
    const qsizetype index = c.made[at];
    Column::Slot& slot = c.slots[size_t(index)];
    const int top = blockTop(index);
    const bool far = top > seen.bottom() + reach || top + slot.height < seen.top() - reach;
    if (far && !markdown::isLongBlock(c.blocks[index]) && !markdown::holdsReaderState(*slot.view)) {
      if (const auto* card = qobject_cast<const MermaidDiagramView*>(slot.view)) {
        if (const MermaidDiagramView::State state = card->state(); state.showSource || state.renderFailed)
          c.cardStates.insert(index, state);
      }
      delete std::exchange(slot.view, nullptr);
      c.made.swapItemsAt(at, c.made.size() - 1);
      c.made.removeLast();
      continue;
    }
    ++at;
  }
}

void MeetingMarkdownView::makeView(qsizetype index) {
  Column& c = *m_column;
  Column::Slot& slot = c.slots[size_t(index)];
  if (slot.view)
    return;
  const MarkdownBlock& block = c.blocks[index];
  QWidget* view = nullptr;
  if (QPointer<MermaidDiagramView> card = c.cards.take(index)) {
    card->setCode(std::get<MarkdownCode>(block).text);
    view = card;
  } else {
    view = markdown::makeBlockView(block, m_nested, c.longTexts, viewport(), c.width);
    if (auto* card = qobject_cast<MermaidDiagramView*>(view); card && c.cardStates.contains(index))
      card->restore(c.cardStates.take(index));
  }
  slot.view = view;
  c.made.append(index);
  view->setGeometry(0, blockTop(index) - offset(), c.width, std::max(1, slot.height));
  setHeight(index, markdown::viewHeight(*view, c.width), true);
  view->show();
}

int MeetingMarkdownView::measure(qsizetype index, const QFont& columnFont) const {
  const Column& c = *m_column;
  const MarkdownBlock& block = c.blocks[index];
  // A card out of sight is as tall as its state makes it.
  if (markdown::isDiagram(block, m_nested))
    return MermaidDiagramView::heightAt(
        c.cardStates.value(index, MermaidDiagramView::State{std::get<MarkdownCode>(block).text}), c.width);
  return markdown::measureBlock(block, m_nested, columnFont, c.width);
}

void MeetingMarkdownView::setHeight(qsizetype index, int height, bool measured) {
  Column& c = *m_column;
  Column::Slot& slot = c.slots[size_t(index)];
  if (height != slot.height) {
    const int delta = height - slot.height;
    c.tops.add(size_t(index), delta);
    if (markdown::wrapsWithWidth(c.blocks[index], m_nested))
      c.wrapping += delta;
    slot.height = height;
  }
  if (measured && !slot.measured) {
    slot.measured = true;
    ++c.measured;
  }
}

void MeetingMarkdownView::refreshViewHeights() {
  Column& c = *m_column;
  for (const qsizetype index : std::as_const(c.made))
    setHeight(index, markdown::viewHeight(*c.slots[size_t(index)].view, c.width), true);
}

void MeetingMarkdownView::place() {
  const Column& c = *m_column;
  const int top = offset();
  for (const qsizetype index : std::as_const(c.made)) {
    const Column::Slot& slot = c.slots[size_t(index)];
    const QRect target(0, blockTop(index) - top, c.width, slot.height);
    if (slot.view->geometry() != target)
      slot.view->setGeometry(target);
  }
}

void MeetingMarkdownView::reportHeight() {
  Column& c = *m_column;
  const int height = columnHeight();
  if (m_nested) {
    if (height != c.reportedHeight) {
      c.reportedHeight = height;
      updateGeometry();
    }
    return;
  }
  c.reportedHeight = height;
  QScrollBar* bar = verticalScrollBar();
  const int page = viewport()->height();
  bar->setPageStep(std::max(1, page));
  // A shorter column clamps the value: the reader's place is put back from the blocks.
  QScopedValueRollback keeping(c.keeping, true);
  bar->setRange(0, std::max(0, height - page));
}

bool MeetingMarkdownView::keepPlace() {
  Column& c = *m_column;
  if (m_nested || !c.place || c.keeping)
    return false;
  // The range first, so that the bar goes as far as the place.
  reportHeight();
  QScrollBar* bar = verticalScrollBar();
  const int before = bar->value();
  const int wanted = c.place->atEnd ? bar->maximum() : blockTop(c.place->index) + c.place->offset;
  if (wanted == before)
    return false;
  QScopedValueRollback keeping(c.keeping, true);
  bar->setValue(wanted);
  return bar->value() != before;
}

void MeetingMarkdownView::rememberPlace() {
  Column& c = *m_column;
  if (m_nested)
    return;
  const int top = offset();
  // With the column's top in sight, the column grows down from where it stands.
  if (top <= 0 || c.blocks.isEmpty()) {
    c.place.reset();
    return;
  }
  const qsizetype index = blockAt(top);
  c.place = Column::Place{index, top - blockTop(index), top >= verticalScrollBar()->maximum()};
}

void MeetingMarkdownView::sightMoved() {
  Column& c = *m_column;
  qsizetype budget = textPerTurn;
  settle(budget);
  // A callout's body has a sight of its own.
  for (MeetingMarkdownView* body : findChildren<MeetingMarkdownView*>())
    body->sightMoved();
  if (c.sightPending)
    scheduleTurn();
}

QRect MeetingMarkdownView::sight() const {
  const QWidget* port = viewport();
  if (isVisible()) {
    // A callout's body sees what the page around it lets through.
    const QRect seen = m_nested ? port->visibleRegion().boundingRect() : port->rect();
    return seen.translated(0, offset());
  }
  // Not shown yet: what the first screen of it will show.
  const QScreen* shownOn = screen();
  const int screenHeight = shownOn ? shownOn->availableGeometry().height() : 1080;
  const int height = !m_nested && testAttribute(Qt::WA_Resized) ? port->height() : screenHeight;
  return {0, offset(), port->width(), height};
}

int MeetingMarkdownView::offset() const { return m_nested ? 0 : verticalScrollBar()->value(); }

int MeetingMarkdownView::columnHeight() const {
  const Column& c = *m_column;
  return c.blocks.isEmpty() ? 0 : int(c.tops.before(c.slots.size()) - blockSpacing);
}

bool MeetingMarkdownView::isComplete() const {
  const Column& c = *m_column;
  if (c.parsing || c.sweep < c.blocks.size() || c.measured < c.blocks.size() || c.sightPending ||
      !markdown::areWhole(c.longTexts))
    return false;
  // A callout's body is a view of its own, built in turns of its own.
  const QList<MeetingMarkdownView*> bodies = findChildren<MeetingMarkdownView*>();
  return std::all_of(bodies.begin(), bodies.end(),
                     [](const MeetingMarkdownView* body) { return body->isComplete(); });
}

qsizetype MeetingMarkdownView::blockCount() const { return m_column->blocks.size(); }

QWidget* MeetingMarkdownView::blockView(qsizetype index) const {
  return index >= 0 && index < blockCount() ? m_column->slots[size_t(index)].view : nullptr;
}

QList<QWidget*> MeetingMarkdownView::blockViews() const {
  QList<QWidget*> views;
  for (const Column::Slot& slot : m_column->slots)
    if (slot.view)
      views.append(slot.view);
  return views;
}

int MeetingMarkdownView::blockTop(qsizetype index) const {
  return int(m_column->tops.before(size_t(std::max<qsizetype>(index, 0))));
}

int MeetingMarkdownView::blockHeight(qsizetype index) const {
  return m_column->slots[size_t(index)].height;
}

bool MeetingMarkdownView::isMeasured(qsizetype index) const {
  return m_column->slots[size_t(index)].measured;
}

qsizetype MeetingMarkdownView::measuredBlocks() const { return m_column->measured; }

qsizetype MeetingMarkdownView::blockAt(int y) const {
  if (m_column->blocks.isEmpty())
    return -1;
  if (y <= 0)
    return 0;
  return std::min<qsizetype>(qsizetype(m_column->tops.endingBy(y)), blockCount() - 1);
}

int MeetingMarkdownView::heightForWidth(int width) const {
  const Column& c = *m_column;
  const int height = columnHeight();
  if (width == c.width || c.width <= 0 || width <= 0)
    return height;
  // Only the width the view gets is laid out: at another, text takes as much room as here.
  return int(height - c.wrapping + c.wrapping * c.width / width);
}

QSize MeetingMarkdownView::sizeHint() const {
  if (!m_nested)
    return QAbstractScrollArea::sizeHint();
  return {m_column->width, columnHeight()};
}

QSize MeetingMarkdownView::minimumSizeHint() const { return {0, 0}; }

void MeetingMarkdownView::setTrailingInset(int inset) {
  setViewportMargins(0, 0, inset, 0);
}

bool MeetingMarkdownView::viewportEvent(QEvent* event) {
  switch (event->type()) {
  case QEvent::LayoutRequest:
    // A view's height changed (its text, a card's drawing, a part laid out at last).
    if (m_column->keeping) {
      refreshViewHeights();
      place();
    } else {
      qsizetype budget = textPerTurn;
      settle(budget);
      if (m_column->sightPending)
        scheduleTurn();
    }
    return false;
  case QEvent::Resize: {
    const bool handled = QAbstractScrollArea::viewportEvent(event);
    viewportResized();
    return handled;
  }
  default:
    return QAbstractScrollArea::viewportEvent(event);
  }
}

void MeetingMarkdownView::viewportResized() {
  if (viewport()->width() != m_column->width)
    relayout();
  else
    sightMoved();
}

void MeetingMarkdownView::scrollContentsBy(int, int) {
  place();
  if (m_column->keeping) {
    // Put back, or held in a shorter range: what comes into sight gets its views in a turn.
    scheduleTurn();
    return;
  }
  // Scrolled by the reader: the place is where the reader went.
  rememberPlace();
  sightMoved();
}

void MeetingMarkdownView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  sightMoved();
}

void MeetingMarkdownView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange)
    relayout();
}

} // namespace tov
