#pragma once

#include <QDialog>

class QScrollArea;

namespace tov {

class MermaidWebView;

// The zoom window of a diagram: its pan-and-zoom page, zoom out, reset and zoom in, and
// "完成" on Return; the source as text where the diagram has no page. It follows the
// appearance while open. Window-modal; open it with open().
class MermaidZoomModal : public QDialog {
  Q_OBJECT

public:
  explicit MermaidZoomModal(const QString& code, QWidget* parent = nullptr);
  ~MermaidZoomModal() override;

  [[nodiscard]] MermaidWebView* webView() const { return m_webView; }
  // Shown in the web view's place where the diagram has no page.
  [[nodiscard]] QScrollArea* sourceView() const { return m_source; }

private:
  void load();

  QString m_code;
  MermaidWebView* m_webView = nullptr;
  QScrollArea* m_source = nullptr;
};

} // namespace tov
