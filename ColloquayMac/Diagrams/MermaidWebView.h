#pragma once

#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidZoomCommand.h"

#include <QPointer>
#include <QUuid>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QWebEnginePage;
class QWebEngineView;

namespace tov {

class MermaidPage;

// Shows one diagram in a web page: chooses the cached or the render document, reloads only
// when the source, appearance or variant changed, stores fresh drawings in the cache,
// forwards zoom commands to the page and refuses every navigation and new window. The card
// variant hands wheel events to the widgets around it, so a list of notes scrolls over a
// diagram; the interactive variant pans and zooms with the wheel itself. Main thread.
class MermaidWebView : public QWidget {
  Q_OBJECT

public:
  enum class PageKind { none, render, cached };

  explicit MermaidWebView(QWidget* parent = nullptr);
  ~MermaidWebView() override;

  // Loads the page unless these inputs give the page already loaded. Connect the signals
  // first: a cache hit reports its height and a source without a page fails at once.
  void setInputs(const QString& code, const MermaidPalette& palette, bool interactive);
  // Acts once per command id; a command that cannot reach the page is used up all the same.
  void applyZoomCommand(const std::optional<MermaidZoomCommand>& command);
  // One message the page posted to "mermaidBridge"; malformed ones are ignored.
  void handleBridgeMessage(const QVariantMap& body);

  [[nodiscard]] QString cacheKey() const { return m_cacheKey; }
  [[nodiscard]] PageKind loadedPageKind() const { return m_pageKind; }
  [[nodiscard]] bool forwardsAllScroll() const { return m_forwardsAllScroll; }
  [[nodiscard]] QWebEnginePage* page() const;

Q_SIGNALS:
  // The height the page needs, in device-independent pixels, never below 80.
  void heightReported(double height);
  void renderFailed();
  void zoomRequested();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void loadIfNeeded();
  void showDrawnFrame();
  void watchForWheel(QObject* child);

  QWebEngineView* m_view = nullptr;
  MermaidPage* m_page = nullptr;
  QString m_code;
  MermaidPalette m_palette;
  bool m_interactive = false;
  bool m_forwardsAllScroll = true;
  QString m_cacheKey;
  QString m_lastHTMLSignature;
  std::optional<QUuid> m_lastCommandID;
  PageKind m_pageKind = PageKind::none;
};

} // namespace tov
