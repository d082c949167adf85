/*
 * Shows one published document at a time and relays what its scripts post. showDocument changes
 * the address in m_address, and the navigation check lets the main frame go to that address alone.
 * In the other direction, a script's call on the bridge comes through the web channel and leaves
 * as the posted signal.
 */
#include "ColloquayMac/Diagrams/MermaidPage.h"

#include "ColloquayMac/Diagrams/DiagramLog.h"
#include "ColloquayMac/Diagrams/MermaidPageServer.h"

#include <QWebChannel>
#include <QWebEngineSettings>

namespace tov {

namespace {

// The object the page posts to; it only passes messages on.
class MermaidBridge final : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  Q_INVOKABLE void post(const QVariantMap& message) { Q_EMIT messagePosted(message); }

Q_SIGNALS:
  void messagePosted(const QVariantMap& message);
};

} // namespace

MermaidPage::MermaidPage(QObject* parent) : QWebEnginePage(MermaidPageServer::sharedProfile(), parent) {
  settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  setBackgroundColor(Qt::transparent);
  // Bridge and channel are children of the page, so they last as long as it does. Scripts look the
  // bridge up by the registered name, so both sides must change together.
  auto* bridge = new MermaidBridge(this);
  connect(bridge, &MermaidBridge::messagePosted, this, &MermaidPage::posted);
  auto* channel = new QWebChannel(this);
  channel->registerObject(QStringLiteral("mermaidBridge"), bridge);
  setWebChannel(channel);
}

MermaidPage::~MermaidPage() {
  if (!m_address.isEmpty())
    MermaidPageServer::withdraw(m_address);
}

void MermaidPage::showDocument(const QString& document) {
  if (!m_address.isEmpty())
    MermaidPageServer::withdraw(m_address);
  // Set before the load, because acceptNavigationRequest compares against it and would refuse the
  // new document otherwise.
  m_address = MermaidPageServer::publish(document);
  load(m_address);
}

bool MermaidPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // A subframe is refused even at the page's own address.
  const bool accepted = isMainFrame && !m_address.isEmpty() && url == m_address;
  if (!accepted)
    qCDebug(diagramLog) << "refused navigation to" << url;
  return accepted;
}

// Null tells the engine that no window opens.
QWebEnginePage* MermaidPage::createWindow(WebWindowType) { return nullptr; }

void MermaidPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                           const QString&) {
  qCDebug(diagramLog) << "diagram page:" << line << message;
}

} // namespace tov

#include "MermaidPage.moc"
