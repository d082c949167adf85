#pragma once

#include "ColloquayMac/Diagrams/MermaidDrawings.h"

#include <QFrame>
#include <QPointer>
#include <QSizeF>

#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tov {

class MermaidZoomModal;

// The card of one "mermaid" code block in rendered notes: a header with the zoom, source
// and copy buttons (or a failure note), then the drawing, or the source. The drawing is a
// picture drawn away from the window (MermaidDrawings) of the source in the current
// appearance, fitted to the card's width as a page of the card would lay it out: never wider
// than its natural width, 16 px above and below and 18 px beside it. A click on it or the
// zoom button opens the zoom window. A new source or appearance gets a new picture. Main
// thread.
class MermaidDiagramView : public QFrame {
  Q_OBJECT

public:
  static constexpr double initialHeight = 180;
  static constexpr double minimumHeight = 80;

  // What a card holds of the reader's: the notes view keeps it while the card is out of sight.
  struct State {
    QString code;
    bool showSource = false;
    bool renderFailed = false;

    friend bool operator==(const State&, const State&) = default;
  };

  explicit MermaidDiagramView(const QString& code, QWidget* parent = nullptr);
  ~MermaidDiagramView() override;

  // A changed source clears a failure and the source view, so a corrected diagram draws.
  void setCode(const QString& code);
  [[nodiscard]] const QString& code() const { return m_code; }

  // The drawing's height at the card's width: 180 until the drawing's natural size is known,
  // then the drawing fitted to the width with its margins, never below 80.
  [[nodiscard]] double renderedHeight() const;
  [[nodiscard]] bool isShowingSource() const { return m_showSource; }
  [[nodiscard]] bool hasRenderFailed() const { return m_renderFailed; }
  [[nodiscard]] bool isCopied() const { return m_copied; }
  // Whether the card shows the picture of its source in the current appearance.
  [[nodiscard]] bool isDrawn() const;
  // The cache key (MermaidSVGCache) of the drawing the card shows or waits for.
  [[nodiscard]] QString drawingKey() const;
  [[nodiscard]] MermaidZoomModal* zoomWindow() const;

  [[nodiscard]] State state() const;
  // Takes a state back; one of another source is ignored.
  void restore(const State& state);
  // The height a card of `state` has at `width` in the current appearance, without making one.
  [[nodiscard]] static int heightAt(const State& state, int width);
  // The height of a drawing of natural `size` in a card `width` wide (at its natural width when
  // none), its margins included; 180 while its size is not known.
  [[nodiscard]] static int drawingHeight(const std::optional<QSizeF>& size, std::optional<int> width);

  void toggleSource();
  // Puts the source on the clipboard and shows the check mark for 1.5 s.
  void copySource();
  void openZoom();

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  class Picture;
  class Prototype;

  void rebuild();
  // Shows the picture of the source, or asks for it.
  void wantDrawing();
  void drawingCame(const QString& key);
  void drawingFailed(const QString& key);
  void showFailure();
  [[nodiscard]] std::optional<QSizeF> drawingSize() const;
  // The source view's height for `code`, its scroll bar included.
  [[nodiscard]] static int sourceHeight(const QString& code);

  QString m_code;
  bool m_showSource = false;
  bool m_renderFailed = false;
  bool m_copied = false;
  bool m_measuresOnly = false;

  // Why the drawing failed, when the drawings know.
  std::optional<MermaidDrawings::Failure> m_failure;

  QHBoxLayout* m_header = nullptr;
  QWidget* m_divider = nullptr;
  QLabel* m_icon = nullptr;
  QLabel* m_failureSymbol = nullptr;
  QLabel* m_failureNote = nullptr;
  QToolButton* m_zoomButton = nullptr;
  QToolButton* m_sourceButton = nullptr;
  QToolButton* m_copyButton = nullptr;
  QVBoxLayout* m_contentLayout = nullptr;
  Picture* m_picture = nullptr;
  QPointer<QScrollArea> m_sourceArea;
  QPointer<MermaidZoomModal> m_zoomWindow;
};

} // namespace tov
