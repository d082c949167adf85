#include "ColloquayMac/Diagrams/MermaidDrawings.h"

#include "ColloquayMac/Diagrams/DiagramLog.h"
#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidPage.h"
#include "ColloquayMac/Diagrams/MermaidPageServer.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidSupport.h"
#include "TovCore/Support/Async.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <functional>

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

} // namespace

MermaidDrawings& MermaidDrawings::instance() {
  static QPointer<MermaidDrawings> shared;
  if (!shared)
    shared = new MermaidDrawings(QCoreApplication::instance());
  return *shared;
}

MermaidDrawings::MermaidDrawings(QObject* parent) : QObject(parent), m_limit(new QTimer(this)) {
  m_limit->setSingleShot(true);
  m_limit->setInterval(drawingTimeLimit);
  connect(m_limit, &QTimer::timeout, this, [this] { failCurrent("took too long"); });
}

MermaidDrawings::~MermaidDrawings() { delete m_page.data(); }

std::optional<MermaidDrawings::Drawing> MermaidDrawings::find(const QString& key, qreal scale) {
  const auto found = std::find_if(m_pictures.begin(), m_pictures.end(),
                                  [&](const Kept& kept) { return kept.key == key && kept.scale == scale; });
  if (found == m_pictures.end())
    return std::nullopt;
  // Seen again: the last to go.
  m_pictures.splice(m_pictures.begin(), m_pictures, found);
  return m_pictures.front().drawing;
}

void MermaidDrawings::setTimeLimit(std::chrono::milliseconds limit) { m_limit->setInterval(limit); }

std::optional<QSizeF> MermaidDrawings::size(const QString& key) const {
  const auto found = m_sizes.constFind(key);
  if (found == m_sizes.constEnd())
    return std::nullopt;
  return *found;
}

bool MermaidDrawings::isWanted(const QString& key) const {
  return (m_current && m_current->key == key) ||
         std::any_of(m_queue.begin(), m_queue.end(), [&key](const Wanted& wanted) { return wanted.key == key; });
}

void MermaidDrawings::request(const QString& code, bool dark, qreal scale, QObject* receiver) {
  const QString key = MermaidSVGCache::key(code, dark);
  const auto same = [&](const Wanted& wanted) { return wanted.key == key && wanted.scale == scale; };
  const auto add = [receiver](Wanted& wanted) {
    if (!wanted.receivers.contains(receiver))
      wanted.receivers.append(receiver);
  };
  if (m_current && same(*m_current)) {
    add(*m_current);
    return;
  }
  if (const auto waiting = std::find_if(m_queue.begin(), m_queue.end(), same); waiting != m_queue.end()) {
    add(*waiting);
    return;
  }
  m_queue.push_back({key, code, dark, scale, {receiver}});
  if (m_state == PageState::none)
    startPage();
  else
    next();
}

void MermaidDrawings::startPage() {
  m_state = PageState::starting;
  const QPointer<MermaidDrawings> self(this);
  (void)documentAway([self](QString document) {
    if (!self)
      return;
    // Each step in a turn of its own: the web engine's first start alone holds the window some
    // tens of milliseconds.
    QTimer::singleShot(0, self, [self, document] {
      (void)MermaidPageServer::sharedProfile();
      QTimer::singleShot(0, self, [self, document] {
        MermaidDrawings& drawings = *self;
        drawings.m_page = new MermaidPage(MermaidPageServer::pageOwner());
        // A page without a view is hidden, and a hidden page's timers are slowed down.
        drawings.m_page->setVisible(true);
        connect(drawings.m_page, &MermaidPage::posted, self, &MermaidDrawings::received);
        connect(drawings.m_page, &QWebEnginePage::renderProcessTerminated, self,
                [self] { self->failCurrent("its page ended"); });
        QTimer::singleShot(0, self, [self, document] {
          if (!self->m_page)
            return;
          self->m_state = PageState::loading;
          self->m_page->showDocument(document);
        });
      });
    });
  });
}

void MermaidDrawings::next() {
  if (m_state != PageState::ready || m_current)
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
      Q_EMIT failed(wanted.key);
      continue;
    }
    m_current = std::move(wanted);
    // One call of arg: a source's own "%1" stays as it is.
    m_page->runJavaScript(QStringLiteral("window.cqDraw(%1, %2, %3, %4, %5);")
                              .arg(QString::number(++m_currentID), *source,
                                   m_current->dark ? QStringLiteral("true") : QStringLiteral("false"),
                                   QString::number(m_current->scale), *storedSvg));
    m_limit->start();
    return;
  }
}

void MermaidDrawings::received(const QVariantMap& message) {
  const QString status = message.value(QStringLiteral("status")).toString();
  if (status == QLatin1String("ready")) {
    m_state = PageState::ready;
    next();
    return;
  }
  if (!m_current || message.value(QStringLiteral("id")).toULongLong() != m_currentID)
    return;
  m_limit->stop();
  Wanted wanted = std::move(*m_current);
  m_current.reset();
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

void MermaidDrawings::finish(const Wanted& wanted, std::optional<Drawing> drawing, const QString& svg) {
  if (!drawing) {
    Q_EMIT failed(wanted.key);
    return;
  }
  m_sizes.insert(wanted.key, drawing->size);
  if (!svg.isEmpty())
    // With the height a card's page reports for it at its natural width.
    MermaidSVGCache::store(wanted.key, svg, MermaidDiagramView::drawingHeight(drawing->size, std::nullopt));
  keep(wanted.key, wanted.scale, *drawing);
  Q_EMIT drawn(wanted.key);
}

void MermaidDrawings::failCurrent(const char* why) {
  qCWarning(diagramLog) << "the drawing page" << why << "; it is made anew";
  m_limit->stop();
  if (m_current) {
    const QString key = m_current->key;
    m_current.reset();
    Q_EMIT failed(key);
  }
  if (m_page)
    m_page->deleteLater();
  m_page.clear();
  m_state = PageState::none;
  if (!m_queue.empty())
    startPage();
}

void MermaidDrawings::keep(const QString& key, qreal scale, const Drawing& drawing) {
  const auto same = [&](const Kept& kept) { return kept.key == key && kept.scale == scale; };
  if (const auto before = std::find_if(m_pictures.begin(), m_pictures.end(), same); before != m_pictures.end()) {
    m_pictureBytes -= before->drawing.picture.sizeInBytes();
    m_pictures.erase(before);
  }
  m_pictures.push_front({key, scale, drawing});
  m_pictureBytes += drawing.picture.sizeInBytes();
  while (m_pictureBytes > keptPictureBytes && m_pictures.size() > 1) {
    m_pictureBytes -= m_pictures.back().drawing.picture.sizeInBytes();
    m_pictures.pop_back();
  }
}

} // namespace tov
