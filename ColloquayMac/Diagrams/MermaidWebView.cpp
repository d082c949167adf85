/*
 * Turns a diagram's inputs into a loaded page, and the page's messages into Qt signals.
 * setInputs() keeps the inputs and loadIfNeeded() picks the cached or the render document; the
 * page then posts status messages, which handleBridgeMessage() turns into a height, a zoom request
 * or a failure. The cache key kept at load time joins the two halves, since a drawing reported
 * later is stored under it. An event filter on the web view's child widgets passes wheel events
 * outward while the card variant is shown.
 */
#include "ColloquayMac/Diagrams/MermaidWebView.h"

#include "ColloquayMac/Diagrams/DiagramLog.h"
#include "ColloquayMac/Diagrams/MermaidPage.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWheelEvent>

namespace tov {

namespace {

constexpr double minimumHeight = 80;
constexpr double heightWithoutReport = 120;

double reportedHeight(const QVariantMap& body) {
  const QVariant value = body.value(QStringLiteral("height"));
  bool isNumber = false;
  double height = value.toDouble(&isNumber);
  const auto type = value.metaType().id();
  const bool numeric = type == QMetaType::Double || type == QMetaType::Int ||
                       type == QMetaType::LongLong || type == QMetaType::UInt ||
                       type == QMetaType::ULongLong || type == QMetaType::Float;
  if (!numeric || !isNumber)
    height = heightWithoutReport;
  return std::max(minimumHeight, height);
}

// Each script tests that its function exists, so a command sent to a page that does not define it
// does nothing. The two factors are reciprocal: 1.25 × 0.8 = 1.
QString zoomScript(MermaidZoomCommand::Kind kind) {
  switch (kind) {
  case MermaidZoomCommand::Kind::zoomIn:
    return QStringLiteral("window.cqStepZoom && window.cqStepZoom(1.25);");
  case MermaidZoomCommand::Kind::zoomOut:
    return QStringLiteral("window.cqStepZoom && window.cqStepZoom(0.8);");
  case MermaidZoomCommand::Kind::reset:
    return QStringLiteral("window.cqResetView && window.cqResetView();");
  }
  return {};
}

} // namespace

MermaidWebView::MermaidWebView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_view = new QWebEngineView(this);
  m_view->setContextMenuPolicy(Qt::NoContextMenu);
  m_page = new MermaidPage(m_view);
  m_view->setPage(m_page);
  connect(m_page, &MermaidPage::posted, this, &MermaidWebView::handleBridgeMessage);

  // The filter on the view itself is there to notice children added later; the loop below covers
  // those it has already.
  m_view->installEventFilter(this);
  for (QObject* child : m_view->children())
    watchForWheel(child);
  layout->addWidget(m_view);
}

MermaidWebView::~MermaidWebView() {
  // The page goes before the profile it belongs to, whatever the parents' order.
  delete m_view;
}

QWebEnginePage* MermaidWebView::page() const { return m_page; }

void MermaidWebView::setInputs(const QString& code, const MermaidPalette& palette,
                               bool interactive) {
  m_code = code;
  m_palette = palette;
  m_interactive = interactive;
  m_forwardsAllScroll = !interactive;
  loadIfNeeded();
}

void MermaidWebView::loadIfNeeded() {
  const QString key = MermaidSVGCache::key(m_code, m_palette.isDark);
  // The variant is not part of the cache key, so one stored drawing serves both variants, while a
  // key K still gives two signatures, "K|true" and "K|false", and a change of variant reloads.
  const QString signature =
      key + QLatin1Char('|') + (m_interactive ? QStringLiteral("true") : QStringLiteral("false"));
  if (signature == m_lastHTMLSignature)
    return;
  // Recorded before the document is built, so a source that fails is not tried again until an
  // input changes.
  m_lastHTMLSignature = signature;
  m_cacheKey = key;

  QString document;
  if (const std::optional<MermaidSVGCache::Entry> entry = MermaidSVGCache::lookup(key)) {
    Q_EMIT heightReported(entry->height);
    document = MermaidSupport::cachedDocument(entry->svg, m_palette, m_interactive);
    m_pageKind = PageKind::cached;
  } else {
    const std::optional<QString> rendered = MermaidSupport::renderDocument(
        m_code, m_palette, m_interactive, MermaidSupport::mermaidScript(),
        MermaidSupport::beautifulMermaidScript());
    if (!rendered) {
      // No document is shown on this path: the view keeps its former content, and the receiver of
      // renderFailed() decides what to show instead.
      m_pageKind = PageKind::none;
      Q_EMIT renderFailed();
      return;
    }
    document = *rendered;
    m_pageKind = PageKind::render;
  }
  m_page->showDocument(document);
}

void MermaidWebView::applyZoomCommand(const std::optional<MermaidZoomCommand>& command) {
  // Only the latest id is remembered, so the ids A, A, B act twice, but A, B, A act three times.
  if (!command || command->id == m_lastCommandID)
    return;
  m_lastCommandID = command->id;
  m_page->runJavaScript(zoomScript(command->kind));
}

void MermaidWebView::handleBridgeMessage(const QVariantMap& body) {
  const QVariant status = body.value(QStringLiteral("status"));
  if (body.isEmpty() || status.metaType().id() != QMetaType::QString)
    return;
  const QString kind = status.toString();
  if (kind == QLatin1String("ok")) {
    const double height = reportedHeight(body);
    const QVariant svg = body.value(QStringLiteral("svg"));
    // A later load of the same source and appearance finds this entry and takes the cached path.
    // An "ok" without markup stores nothing but still reports its height.
    if (svg.metaType().id() == QMetaType::QString && !svg.toString().isEmpty())
      MermaidSVGCache::store(m_cacheKey, svg.toString(), height);
    Q_EMIT heightReported(height);
    showDrawnFrame();
  } else if (kind == QLatin1String("cached") || kind == QLatin1String("height")) {
    Q_EMIT heightReported(reportedHeight(body));
    if (kind == QLatin1String("cached"))
      showDrawnFrame();
  } else if (kind == QLatin1String("openZoom")) {
    Q_EMIT zoomRequested();
  } else if (kind == QLatin1String("error")) {
    qCDebug(diagramLog) << "diagram failed:" << body.value(QStringLiteral("reason")).toString();
    Q_EMIT renderFailed();
  }
}

// Called after the height is emitted, so a resize made by a directly connected receiver comes
// before the view is shown again.
void MermaidWebView::showDrawnFrame() {
  // Without a hardware-accelerated display the web engine puts a page's drawing on screen
  // only once the view is shown or resized after the page has drawn; a drawing whose height
  // is the view's already (a cached one, the same diagram in the other appearance) stayed
  // blank. Showing the view again keeps its size, so an interactive page keeps its fit.
  if (!m_view->isVisible())
    return;
  m_view->hide();
  m_view->show();
}

// Also called for ChildAdded, when the child may still be under construction: isWidgetType() can
// be relied on then, a cast to its final class cannot.
void MermaidWebView::watchForWheel(QObject* child) {
  if (child->isWidgetType())
    child->installEventFilter(this);
}

bool MermaidWebView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view && event->type() == QEvent::ChildAdded) {
    watchForWheel(static_cast<QChildEvent*>(event)->child());
    return false;
  }
  if (event->type() != QEvent::Wheel || watched == m_view || !m_forwardsAllScroll)
    return QWidget::eventFilter(watched, event);
  // The card's page never scrolls itself: the scroll area around it scrolls instead.
  QWidget* outer = parentWidget();
  // The nearest enclosing scroll area wins. Without one the parent widget gets the event, and
  // without a parent the event goes on to the page.
  for (QWidget* ancestor = outer; ancestor; ancestor = ancestor->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
      outer = area->viewport();
      break;
    }
  }
  if (!outer)
    return false;
  const auto* wheel = static_cast<QWheelEvent*>(event);
  // The local position has to be that of the receiver: with its corner at (100, 200) on the
  // screen, a wheel turn at (130, 260) arrives as (30, 60).
  const QPointF position = outer->mapFromGlobal(wheel->globalPosition());
  QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(),
                        wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                        wheel->inverted(), wheel->source());
  QApplication::sendEvent(outer, &forwarded);
  // True ends the original event here, so the page does not get it as well.
  return true;
}

} // namespace tov

