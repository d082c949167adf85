#pragma once

#include <QUrl>
#include <QVariantMap>
#include <QWebEnginePage>

namespace tov {

// A page of diagram documents on the shared profile (MermaidPageServer). It shows only the
// document it was given last: links inside a drawing, scripted navigations and new windows
// lead nowhere, and it runs no plugins and reaches no file or remote address. Its scripts
// post to the channel object "mermaidBridge", whose messages `posted` passes on; a page that
// outlives its owner during tear-down reaches nothing. Main thread.
class MermaidPage final : public QWebEnginePage {
  Q_OBJECT

public:
  explicit MermaidPage(QObject* parent = nullptr);
  ~MermaidPage() override;

  // Loads `document` from an address of its own; the document before is withdrawn.
  void showDocument(const QString& document);

Q_SIGNALS:
  void posted(const QVariantMap& message);

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;

private:
  QUrl m_address;
};

} // namespace tov
