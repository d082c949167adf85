#include "ColloquayMac/Diagrams/MermaidWebView.h"

#include "ColloquayMac/Diagrams/DiagramLog.h"
#include "ColloquayMac/Diagrams/MermaidPageServer.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>

namespace tov {

namespace {

// The object the page posts to; it only passes messages on, so a page that outlives its
// view (during tear-down) reaches nothing.
class MermaidBridge final : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  Q_INVOKABLE void post(const QVariantMap& message) { Q_EMIT messagePosted(message); }

Q_SIGNALS:
  void messagePosted(const QVariantMap& message);
};

// Shows only the page it was given: links inside a drawing, scripted navigations and new
// windows lead nowhere.
class MermaidPage final : public QWebEnginePage {
public:
  using QWebEnginePage::QWebEnginePage;

  void allow(const QUrl& address) { m_allowed = address; }

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    const bool accepted = isMainFrame && !m_allowed.isEmpty() && url == m_allowed;
    if (!accepted)
      qCDebug(diagramLog) << "refused navigation to" << url;
    return accepted;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                const QString&) override {
    qCDebug(diagramLog) << "diagram page:" << line << message;
  }

private:
  QUrl m_allowed;
};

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
  auto* page = new MermaidPage(MermaidPageServer::sharedProfile(), m_view);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  page->setBackgroundColor(Qt::transparent);
  m_view->setPage(page);

  auto* bridge = new MermaidBridge(this);
  m_bridge = bridge;
  connect(bridge, &MermaidBridge::messagePosted, this, &MermaidWebView::handleBridgeMessage);
  m_channel = new QWebChannel(this);
  m_channel->registerObject(QStringLiteral("mermaidBridge"), bridge);
  page->setWebChannel(m_channel);

  m_view->installEventFilter(this);
  for (QObject* child : m_view->children())
    watchForWheel(child);
  layout->addWidget(m_view);
}

MermaidWebView::~MermaidWebView() {
  if (!m_address.isEmpty())
    MermaidPageServer::withdraw(m_address);
  // The page goes before the profile it belongs to, whatever the parents' order.
  delete m_view;
}

QWebEnginePage* MermaidWebView::page() const { return m_view->page(); }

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
  const QString signature =
      key + QLatin1Char('|') + (m_interactive ? QStringLiteral("true") : QStringLiteral("false"));
  if (signature == m_lastHTMLSignature)
    return;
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
      m_pageKind = PageKind::none;
      Q_EMIT renderFailed();
      return;
    }
    document = *rendered;
    m_pageKind = PageKind::render;
  }
  if (!m_address.isEmpty())
    MermaidPageServer::withdraw(m_address);
  m_address = MermaidPageServer::publish(document);
  static_cast<MermaidPage*>(m_view->page())->allow(m_address);
  m_view->page()->load(m_address);
}

void MermaidWebView::applyZoomCommand(const std::optional<MermaidZoomCommand>& command) {
  if (!command || command->id == m_lastCommandID)
    return;
  m_lastCommandID = command->id;
  m_view->page()->runJavaScript(zoomScript(command->kind));
}

void MermaidWebView::handleBridgeMessage(const QVariantMap& body) {
  const QVariant status = body.value(QStringLiteral("status"));
  if (body.isEmpty() || status.metaType().id() != QMetaType::QString)
    return;
  const QString kind = status.toString();
  if (kind == QLatin1String("ok")) {
    const double height = reportedHeight(body);
    const QVariant svg = body.value(QStringLiteral("svg"));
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
  for (QWidget* ancestor = outer; ancestor; ancestor = ancestor->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
      outer = area->viewport();
      break;
    }
  }
  if (!outer)
    return false;
  const auto* wheel = static_cast<QWheelEvent*>(event);
  const QPointF position = outer->mapFromGlobal(wheel->globalPosition());
  QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(),
                        wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                        wheel->inverted(), wheel->source());
  QApplication::sendEvent(outer, &forwarded);
  return true;
}

} // namespace tov

#include "MermaidWebView.moc"
