#include "ColloquayMac/Diagrams/MermaidDrawings.h"

#include "ColloquayMac/Diagrams/DiagramLog.h"
#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidPage.h"
#include "ColloquayMac/Diagrams/MermaidPageServer.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidSupport.h"
#include "TovCore/Support/Async.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace tov {

namespace {

// A PNG data address as a picture, decoded on a worker: a large drawing takes milliseconds.
QCoro::Task<void> decodeAway(QString address, std::function<void(QImage)> done) {
  auto decode = [address] {
    const qsizetype comma = address.indexOf(u',');
    if (!address.startsWith(QLatin1String("data:image/png;base64,")) || comma < 0)
      return QImage();
    return QImage::fromData(QByteArray::fromBase64(address.mid(comma + 1).toLatin1()), "PNG");
  };
  QImage picture = co_await onWorkerThread(std::move(decode));
  done(std::move(picture));
}

// The drawing page's document, some megabytes of script, made on a worker.
QCoro::Task<void> documentAway(std::function<void(QString)> done) {
  auto make = [] {
    return MermaidSupport::drawingDocument(MermaidSupport::mermaidScript(), MermaidSupport::beautifulMermaidScript());
  };
  QString document = co_await onWorkerThread(std::move(make));
  done(std::move(document));
}

// What a page's process holds, in bytes; 0 when it cannot be read.
qint64 processResidentBytes(qint64 pid) {
  if (pid <= 0)
    return 0;
  QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!statm.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * qint64(sysconf(_SC_PAGESIZE)) : 0;
}

enum class PageState { starting, loading, ready };

} // namespace

// One drawing page: made in turns, then it draws one diagram at a time, each within a time
// limit.
class MermaidDrawings::Page final : public QObject {
public:
  explicit Page(QObject* parent) : QObject(parent), limit(new QTimer(this)), slow(new QTimer(this)) {
    limit->setSingleShot(true);
    slow->setSingleShot(true);
  }
  ~Page() override {
    if (page)
      page->deleteLater();
  }

  QPointer<MermaidPage> page;
  PageState state = PageState::starting;
  std::optional<Wanted> current;
  quint64 currentID = 0;
  int drawings = 0;  // begun on it
  QTimer* limit;
  QTimer* slow;
};

MermaidDrawings& MermaidDrawings::instance() {
  static QPointer<MermaidDrawings> shared;
  if (!shared)
    shared = new MermaidDrawings(QCoreApplication::instance());
  return *shared;
}

MermaidDrawings::MermaidDrawings(QObject* parent) : QObject(parent), m_standbyIdle(new QTimer(this)) {
  m_standbyIdle->setSingleShot(true);
  m_standbyIdle->setInterval(standbyKept);
  connect(m_standbyIdle, &QTimer::timeout, this, [this] {
    if (m_standby && m_queue.empty() && m_cards.isEmpty())
      retire(m_standby);
  });
}

MermaidDrawings::~MermaidDrawings() {
  delete m_page.data();
  delete m_aside.data();
  delete m_standby.data();
}

std::optional<MermaidDrawings::Drawing> MermaidDrawings::find(const QString& key, qreal scale) {
  const auto found = std::find_if(m_pictures.begin(), m_pictures.end(),
                                  [&](const Kept& kept) { return kept.key == key && kept.scale == scale; });
  if (found == m_pictures.end())
    return std::nullopt;
  // Seen again: the last to go.
  m_pictures.splice(m_pictures.begin(), m_pictures, found);
  return m_pictures.front().drawing;
}

void MermaidDrawings::setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

void MermaidDrawings::setSlowAfter(std::chrono::milliseconds after) { m_slowAfter = after; }

void MermaidDrawings::setPageBounds(int drawings, qint64 memoryBytes) {
  m_drawingsPerPage = drawings;
  m_pageMemoryBound = memoryBytes;
}

void MermaidDrawings::setKeptPictureBound(qsizetype bytes) { m_keptBound = bytes; }

void MermaidDrawings::setStandbyKept(std::chrono::milliseconds kept) { m_standbyIdle->setInterval(kept); }

QWebEnginePage* MermaidDrawings::drawingPage() const {
  return m_page && m_page->state == PageState::ready ? m_page->page.data() : nullptr;
}

QWebEnginePage* MermaidDrawings::standbyPage() const {
  return m_standby && m_standby->state == PageState::ready ? m_standby->page.data() : nullptr;
}

void MermaidDrawings::startAhead() {
  if (!m_page)
    startPage();
}

void MermaidDrawings::addCard(QObject* card) {
  if (m_cards.contains(card))
    return;
  m_cards.insert(card);
  connect(card, &QObject::destroyed, this, [this, card] { cardGone(card); });
  m_standbyIdle->stop();
  keepStandby();
}

void MermaidDrawings::cardGone(QObject* card) {
  m_cards.remove(card);
  if (m_cards.isEmpty() && m_standby && m_queue.empty())
    m_standbyIdle->start();
}

void MermaidDrawings::keepStandby() {
  // Not before the page that draws is up: two pages starting at once both start later.
  if (!m_cards.isEmpty() && m_page && m_page->state == PageState::ready)
    prepareStandby();
}

std::optional<QSizeF> MermaidDrawings::size(const QString& key) const {
  const auto found = m_sizes.constFind(key);
  if (found == m_sizes.constEnd())
    return std::nullopt;
  return *found;
}

std::optional<MermaidDrawings::Failure> MermaidDrawings::failure(const QString& key) const {
  const auto found = m_failures.constFind(key);
  if (found == m_failures.constEnd())
    return std::nullopt;
  return *found;
}

bool MermaidDrawings::isWanted(const QString& key) const {
  const auto drawing = [&key](const Page* page) { return page && page->current && page->current->key == key; };
  return drawing(m_page) || drawing(m_aside) ||
         std::any_of(m_queue.begin(), m_queue.end(), [&key](const Wanted& wanted) { return wanted.key == key; });
}

void MermaidDrawings::request(const QString& code, bool dark, qreal scale, QObject* receiver) {
  const QString key = MermaidSVGCache::key(code, dark);
  if (m_failures.contains(key)) {
    Q_EMIT failed(key);
    return;
  }
  const auto same = [&](const Wanted& wanted) { return wanted.key == key && wanted.scale == scale; };
  const auto add = [receiver](Wanted& wanted) {
    if (!wanted.receivers.contains(receiver))
      wanted.receivers.append(receiver);
  };
  for (Page* page : {m_page.data(), m_aside.data()}) {
    if (page && page->current && same(*page->current)) {
      add(*page->current);
      return;
    }
  }
  if (const auto waiting = std::find_if(m_queue.begin(), m_queue.end(), same); waiting != m_queue.end()) {
    add(*waiting);
    return;
  }
  m_queue.push_back({key, code, dark, scale, {receiver}});
  m_standbyIdle->stop();
  if (!m_page) {
    startPage();
    return;
  }
  // A drawing past its moment, that nothing waited behind till now: the others go elsewhere.
  if (m_page->current && !m_page->slow->isActive())
    setAside(m_page);
  if (m_page && m_page->current)
    prepareStandby();
  next();
}

void MermaidDrawings::startPage() {
  if (m_standby) {
    m_page = m_standby;
    m_standby.clear();
    next();
    keepStandby();
    return;
  }
  m_page = makePage();
}

void MermaidDrawings::prepareStandby() {
  if (!m_standby)
    m_standby = makePage();
}

MermaidDrawings::Page* MermaidDrawings::makePage() {
  auto* page = new Page(this);
  ++m_pagesMade;
  connect(page->limit, &QTimer::timeout, this,
          [this, page] { pageFailed(page, Failure::tooSlow, "took too long"); });
  connect(page->slow, &QTimer::timeout, this, [this, page] { setAside(page); });
  const QPointer<Page> guard(page);
  // Each step in a turn of its own: the web engine's first start alone holds the window some
  // tens of milliseconds.
  const auto make = [this, guard](QString document) {
    // A page that went before it was made is not made.
    if (!guard)
      return;
    QTimer::singleShot(0, guard, [this, guard, document] {
      (void)MermaidPageServer::sharedProfile();
      QTimer::singleShot(0, guard, [this, guard, document] {
        Page* page = guard;
        page->page = new MermaidPage(MermaidPageServer::pageOwner());
        // A page without a view is hidden, and a hidden page's timers are slowed down.
        page->page->setVisible(true);
        connect(page->page, &MermaidPage::posted, page,
                [this, page](const QVariantMap& message) { received(page, message); });
        connect(page->page, &QWebEnginePage::renderProcessTerminated, page,
                [this, page] { pageFailed(page, Failure::unrenderable, "ended"); });
        QTimer::singleShot(0, page, [page, document] {
          page->state = PageState::loading;
          page->page->showDocument(document);
        });
      });
    });
  };
  if (m_document) {
    make(*m_document);
    return page;
  }
  const QPointer<MermaidDrawings> self(this);
  (void)documentAway([self, make](QString document) {
    if (!self)
      return;
    self->m_document = document;
    make(std::move(document));
  });
  return page;
}

void MermaidDrawings::next() {
  Page* page = m_page;
  if (!page || page->state != PageState::ready || page->current)
    return;
  while (!m_queue.empty()) {
    Wanted wanted = std::move(m_queue.front());
    m_queue.pop_front();
    wanted.receivers.removeAll(nullptr);
    if (wanted.receivers.isEmpty())
      continue;
    const std::optional<QString> source = MermaidSupport::sourceLiteral(wanted.code);
    const std::optional<MermaidSVGCache::Entry> stored = MermaidSVGCache::lookup(wanted.key);
    const std::optional<QString> storedSvg =
        stored ? MermaidSupport::sourceLiteral(stored->svg) : std::optional<QString>(QStringLiteral("null"));
    if (!source || !storedSvg) {
      fail(wanted.key, Failure::unrenderable);
      continue;
    }
    // What the renderer takes it keeps: past its bounds the page is made anew (a new one,
    // whatever it holds, draws).
    if (page->drawings > 0 && (page->drawings >= m_drawingsPerPage ||
                               processResidentBytes(page->page->renderProcessPid()) > m_pageMemoryBound)) {
      m_queue.push_front(std::move(wanted));
      retire(page);
      startPage();
      return;
    }
    ++page->drawings;
    // A page in waiting, should this drawing take long: starting one takes a while.
    if (!m_queue.empty())
      prepareStandby();
    page->current = std::move(wanted);
    page->currentID = ++m_lastID;
    // One call of arg: a source's own "%1" stays as it is.
    page->page->runJavaScript(QStringLiteral("window.cqDraw(%1, %2, %3, %4, %5);")
                                  .arg(QString::number(page->currentID), *source,
                                       page->current->dark ? QStringLiteral("true") : QStringLiteral("false"),
                                       QString::number(page->current->scale), *storedSvg));
    page->limit->start(m_timeLimit);
    page->slow->start(m_slowAfter);
    return;
  }
  // Nothing more to draw: the page in waiting goes after a while without drawings or cards.
  if (m_standby && m_cards.isEmpty())
    m_standbyIdle->start();
}

void MermaidDrawings::received(Page* page, const QVariantMap& message) {
  const QString status = message.value(QStringLiteral("status")).toString();
  if (status == QLatin1String("ready")) {
    page->state = PageState::ready;
    if (page == m_page) {
      next();
      keepStandby();
    }
    return;
  }
  if (!page->current || message.value(QStringLiteral("id")).toULongLong() != page->currentID)
    return;
  page->limit->stop();
  page->slow->stop();
  Wanted wanted = std::move(*page->current);
  page->current.reset();
  // A page set aside has done what it was kept for.
  if (page == m_aside)
    retire(page);
  if (status == QLatin1String("drawn")) {
    const QSizeF size(message.value(QStringLiteral("width")).toDouble(),
                      message.value(QStringLiteral("height")).toDouble());
    const QString svg = message.value(QStringLiteral("svg")).toString();
    const QPointer<MermaidDrawings> self(this);
    (void)decodeAway(message.value(QStringLiteral("picture")).toString(),
                     [self, wanted, size, svg](QImage picture) {
                       if (!self)
                         return;
                       if (picture.isNull() || size.isEmpty())
                         self->finish(wanted, std::nullopt, svg);
                       else
                         self->finish(wanted, Drawing{std::move(picture), size}, svg);
                     });
  } else {
    qCDebug(diagramLog) << "diagram failed:" << message.value(QStringLiteral("reason")).toString();
    finish(wanted, std::nullopt, QString());
  }
  next();
}

void MermaidDrawings::setAside(Page* page) {
  // One page at a time finishes a slow drawing; a second slow one waits for its limit. With
  // nothing waiting the page keeps its drawing, and goes on drawing after it: a busy machine
  // makes any drawing slow. The next request hands over (request).
  if (page != m_page || !page->current || m_aside || m_queue.empty())
    return;
  m_aside = page;
  m_page.clear();
  startPage();
}

void MermaidDrawings::pageFailed(Page* page, Failure failure, const char* why) {
  qCWarning(diagramLog) << "the drawing page" << why << "; it is made anew";
  const bool taking = page == m_page;
  std::optional<Wanted> current = std::exchange(page->current, std::nullopt);
  retire(page);
  if (current)
    fail(current->key, failure);
  if (taking && !m_page && !m_queue.empty())
    startPage();
}

void MermaidDrawings::retire(Page* page) {
  page->limit->stop();
  page->slow->stop();
  if (page->page)
    disconnect(page->page, nullptr, page, nullptr);
  if (m_page == page)
    m_page.clear();
  if (m_aside == page)
    m_aside.clear();
  if (m_standby == page)
    m_standby.clear();
  page->deleteLater();
}

void MermaidDrawings::finish(const Wanted& wanted, std::optional<Drawing> drawing, const QString& svg) {
  if (!drawing) {
    fail(wanted.key, Failure::unrenderable);
    return;
  }
  m_sizes.insert(wanted.key, drawing->size);
  if (!svg.isEmpty())
    // With the height a card's page reports for it at its natural width.
    MermaidSVGCache::store(wanted.key, svg, MermaidDiagramView::drawingHeight(drawing->size, std::nullopt));
  keep(wanted.key, wanted.scale, *drawing);
  Q_EMIT drawn(wanted.key);
}

void MermaidDrawings::fail(const QString& key, Failure failure) {
  m_failures.insert(key, failure);
  Q_EMIT failed(key);
}

void MermaidDrawings::keep(const QString& key, qreal scale, const Drawing& drawing) {
  const auto same = [&](const Kept& kept) { return kept.key == key && kept.scale == scale; };
  if (const auto before = std::find_if(m_pictures.begin(), m_pictures.end(), same); before != m_pictures.end()) {
    m_pictureBytes -= before->drawing.picture.sizeInBytes();
    m_pictures.erase(before);
  }
  m_pictures.push_front({key, scale, drawing});
  m_pictureBytes += drawing.picture.sizeInBytes();
  while (m_pictureBytes > m_keptBound && m_pictures.size() > 1) {
    m_pictureBytes -= m_pictures.back().drawing.picture.sizeInBytes();
    m_pictures.pop_back();
  }
}

} // namespace tov
