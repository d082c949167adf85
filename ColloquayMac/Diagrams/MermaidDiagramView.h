#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tov {

class MermaidWebView;
class MermaidZoomModal;

// The card of one "mermaid" code block in rendered notes: a header with the zoom, source
// and copy buttons (or a failure note), then the drawing at the height its page reports, or
// the source. A click on the drawing or the zoom button opens the zoom window. A new source
// or appearance gets a new web view. Main thread.
class MermaidDiagramView : public QFrame {
  Q_OBJECT

public:
  static constexpr double initialHeight = 180;
  static constexpr double minimumHeight = 80;

  explicit MermaidDiagramView(const QString& code, QWidget* parent = nullptr);
  ~MermaidDiagramView() override;

  // A changed source clears a failure and the source view, so a corrected diagram draws.
  void setCode(const QString& code);
  [[nodiscard]] const QString& code() const { return m_code; }

  [[nodiscard]] double renderedHeight() const { return m_renderedHeight; }
  [[nodiscard]] bool isShowingSource() const { return m_showSource; }
  [[nodiscard]] bool hasRenderFailed() const { return m_renderFailed; }
  [[nodiscard]] bool isCopied() const { return m_copied; }
  // The web view of the drawing; none while the source shows, and none before the card
  // was first painted.
  [[nodiscard]] MermaidWebView* webView() const;
  [[nodiscard]] MermaidZoomModal* zoomWindow() const;

  void toggleSource();
  // Puts the source on the clipboard and shows the check mark for 1.5 s.
  void copySource();
  void openZoom();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void rebuild();
  void createWebView();
  void applyHeight(double height);
  void showFailure();

  QString m_code;
  double m_renderedHeight = initialHeight;
  bool m_showSource = false;
  bool m_renderFailed = false;
  bool m_copied = false;
  bool m_painted = false;
  bool m_drawingPending = false;

  QLabel* m_icon = nullptr;
  QLabel* m_failureSymbol = nullptr;
  QLabel* m_failureNote = nullptr;
  QToolButton* m_zoomButton = nullptr;
  QToolButton* m_sourceButton = nullptr;
  QToolButton* m_copyButton = nullptr;
  QVBoxLayout* m_contentLayout = nullptr;
  QPointer<MermaidWebView> m_webView;
  QPointer<QScrollArea> m_sourceArea;
  QPointer<QWidget> m_placeholder;
  QPointer<MermaidZoomModal> m_zoomWindow;
};

} // namespace tov
