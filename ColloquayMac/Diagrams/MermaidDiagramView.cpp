#include "ColloquayMac/Diagrams/MermaidDiagramView.h"

#include "ColloquayMac/Diagrams/DiagramSourceText.h"
#include "ColloquayMac/Diagrams/MermaidDrawings.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidZoomModal.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace tov {

namespace {

using namespace std::chrono_literals;

constexpr auto copiedMarkDuration = 1500ms;
constexpr int cornerRadius = 10;
// Around the drawing, as a card's page has it: 16 px above and below, 18 px beside.
constexpr int drawingPaddingTop = 16;
constexpr int drawingPaddingSide = 18;
// A press that moved farther before its release is a drag, not a click.
constexpr int clickSlop = 6;
constexpr int sourceInset = 12;

QToolButton* headerButton(const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize(QSize(14, 14));
  return button;
}

void invalidateAll(QLayout* layout) {
  layout->invalidate();
  for (int index = 0; index < layout->count(); ++index)
    if (QLayout* inner = layout->itemAt(index)->layout())
      invalidateAll(inner);
}

// The drawing of natural `size` fitted to `width`: never wider than it is, nor than the width
// less its margins.
QRectF fitted(const QSizeF& size, int width) {
  const double room = std::max(0, width - 2 * drawingPaddingSide);
  const double drawnWidth = std::min(room, size.width());
  const double drawnHeight = size.width() > 0 ? drawnWidth * size.height() / size.width() : 0;
  return {drawingPaddingSide + (room - drawnWidth) / 2, drawingPaddingTop, drawnWidth, drawnHeight};
}

} // namespace

// The card that heightAt measures: made once, never shown, it asks for no drawing.
class MermaidDiagramView::Prototype final : public QObject {
public:
  static MermaidDiagramView& card() {
    static QPointer<Prototype> shared;
    if (!shared)
      shared = new Prototype(QCoreApplication::instance());
    return *shared->m_card;
  }

private:
  explicit Prototype(QObject* parent) : QObject(parent) { m_card->m_measuresOnly = true; }
  std::unique_ptr<MermaidDiagramView> m_card = std::make_unique<MermaidDiagramView>(QString());
};

// The drawing: the palette's page background and the picture, fitted to the width. A click
// opens the zoom window; wheel events go on to the notes around.
class MermaidDiagramView::Picture final : public QWidget {
public:
  explicit Picture(MermaidDiagramView* card) : QWidget(card), m_card(card) {
    setObjectName(QStringLiteral("diagramPicture"));
    setCursor(Qt::PointingHandCursor);
    // Not fixed: a fixed height would be the one for the width it had before.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  [[nodiscard]] bool shows(const QString& key, qreal scale) const {
    return m_drawing && m_key == key && m_scale == scale;
  }
  [[nodiscard]] const QString& shownKey() const { return m_key; }
  [[nodiscard]] const QString& shownCode() const { return m_code; }
  [[nodiscard]] std::optional<QSizeF> shownSize() const {
    return m_drawing ? std::optional(m_drawing->size) : std::nullopt;
  }
  void present(const QString& key, const QString& code, qreal scale, const MermaidDrawings::Drawing& drawing) {
    m_key = key;
    m_code = code;
    m_scale = scale;
    m_drawing = drawing;
    updateGeometry();
    update();
  }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override { return drawingHeight(m_card->drawingSize(), width); }
  [[nodiscard]] QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Inside the card's rounded outline.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(m_card->rect()).adjusted(1, 1, -1, -1).translated(-QPointF(pos())),
                           cornerRadius - 1, cornerRadius - 1);
    painter.setClipPath(outline);
    painter.fillRect(rect(), QColor(MermaidPalette::forAppearance(ColloquayTheme::isDark()).backgroundHex));
    // A picture of another source or appearance waits for its own.
    if (m_drawing && m_key == m_card->drawingKey())
      painter.drawImage(fitted(m_drawing->size, width()), m_drawing->picture);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton)
      m_pressedAt = event->position();
    else
      QWidget::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !m_pressedAt)
      return QWidget::mouseReleaseEvent(event);
    const QPointF moved = event->position() - *std::exchange(m_pressedAt, std::nullopt);
    if (std::hypot(moved.x(), moved.y()) <= clickSlop && rect().contains(event->position().toPoint()))
      m_card->openZoom();
  }

private:
  MermaidDiagramView* m_card;
  QString m_key;
  QString m_code;
  qreal m_scale = 1;
  std::optional<MermaidDrawings::Drawing> m_drawing;
  std::optional<QPointF> m_pressedAt;
};

MermaidDiagramView::MermaidDiagramView(const QString& code, QWidget* parent)
    : QFrame(parent), m_code(code) {
  setObjectName(QStringLiteral("mermaidDiagramCard"));
  auto* layout = new QVBoxLayout(this);
  // One point inside the outline, so the drawing never covers it.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);

  auto* header = m_header = new QHBoxLayout;
  header->setContentsMargins(10, 6, 10, 6);
  header->setSpacing(10);
  m_icon = new QLabel(this);
  m_icon->setObjectName(QStringLiteral("diagramIcon"));
  Icons::show(*m_icon, Icons::Symbol::diagram, 14, Icons::secondaryColor);
  m_icon->setAccessibleName(QString());
  m_failureSymbol = new QLabel(this);
  m_failureSymbol->setObjectName(QStringLiteral("renderFailureSymbol"));
  Icons::show(*m_failureSymbol, Icons::Symbol::info, 14, Icons::secondaryColor);
  m_failureNote = new QLabel(this);
  m_failureNote->setObjectName(QStringLiteral("renderFailureNote"));
  m_failureNote->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  m_zoomButton = headerButton(QStringLiteral("zoomButton"), this);
  m_zoomButton->setIcon(Icons::icon(Icons::Symbol::expand, Icons::secondaryColor));
  m_zoomButton->setToolTip(tr("放大查看"));
  m_sourceButton = headerButton(QStringLiteral("sourceButton"), this);
  m_copyButton = headerButton(QStringLiteral("copyButton"), this);
  connect(m_zoomButton, &QToolButton::clicked, this, &MermaidDiagramView::openZoom);
  connect(m_sourceButton, &QToolButton::clicked, this, &MermaidDiagramView::toggleSource);
  connect(m_copyButton, &QToolButton::clicked, this, &MermaidDiagramView::copySource);
  header->addWidget(m_icon);
  header->addWidget(m_failureSymbol);
  header->addWidget(m_failureNote);
  header->addStretch();
  header->addWidget(m_zoomButton);
  header->addWidget(m_sourceButton);
  header->addWidget(m_copyButton);
  layout->addLayout(header);

  auto* divider = new Divider(Qt::Horizontal, this);
  m_divider = divider;
  divider->setObjectName(QStringLiteral("diagramDivider"));
  layout->addWidget(divider);

  m_contentLayout = new QVBoxLayout;
  m_contentLayout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(m_contentLayout);
  m_picture = new Picture(this);
  m_contentLayout->addWidget(m_picture);

  MermaidDrawings& drawings = MermaidDrawings::instance();
  connect(&drawings, &MermaidDrawings::drawn, this, &MermaidDiagramView::drawingCame);
  connect(&drawings, &MermaidDrawings::failed, this, &MermaidDiagramView::drawingFailed);
  // Another palette is another drawing.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this, &MermaidDiagramView::rebuild);
  rebuild();
}

MermaidDiagramView::~MermaidDiagramView() = default;

MermaidZoomModal* MermaidDiagramView::zoomWindow() const { return m_zoomWindow; }

QString MermaidDiagramView::drawingKey() const { return MermaidSVGCache::key(m_code, ColloquayTheme::isDark()); }

bool MermaidDiagramView::isDrawn() const {
  return !m_showSource && !m_renderFailed && m_picture->shows(drawingKey(), devicePixelRatioF());
}

double MermaidDiagramView::renderedHeight() const { return drawingHeight(drawingSize(), m_picture->width()); }

std::optional<QSizeF> MermaidDiagramView::drawingSize() const {
  const QString key = drawingKey();
  if (m_picture->shownKey() == key)
    return m_picture->shownSize();
  if (const std::optional<QSizeF> size = MermaidDrawings::instance().size(key))
    return size;
  // The same source in the other appearance: as large, very nearly, so the card keeps its height.
  if (m_picture->shownCode() == m_code)
    return m_picture->shownSize();
  return std::nullopt;
}

MermaidDiagramView::State MermaidDiagramView::state() const { return {m_code, m_showSource, m_renderFailed}; }

void MermaidDiagramView::restore(const State& state) {
  if (state.code != m_code || state == this->state())
    return;
  m_showSource = state.showSource;
  m_renderFailed = state.renderFailed;
  m_failure = m_renderFailed ? MermaidDrawings::instance().failure(drawingKey()) : std::nullopt;
  rebuild();
}

int MermaidDiagramView::drawingHeight(const std::optional<QSizeF>& size, std::optional<int> width) {
  if (!size)
    return qCeil(initialHeight);
  const int room = width.value_or(qCeil(size->width()) + 2 * drawingPaddingSide);
  return qCeil(std::max(minimumHeight, fitted(*size, room).height() + 2 * drawingPaddingTop));
}

int MermaidDiagramView::sourceHeight(const QString& code) {
  static const int scrollBar = QScrollBar(Qt::Horizontal).sizeHint().height();
  return diagramSourceTextHeight(code, sourceInset) + scrollBar;
}

int MermaidDiagramView::heightAt(const State& state, int width) {
  // The header and the frame from a card that is never shown, the content worked out: a
  // card's layout keeps the height it gave at each width, and a source view laid out would
  // cost as much as the card itself.
  MermaidDiagramView& card = Prototype::card();
  const std::optional<MermaidDrawings::Failure> failure =
      MermaidDrawings::instance().failure(MermaidSVGCache::key(state.code, ColloquayTheme::isDark()));
  const bool failed = state.renderFailed || failure.has_value();
  const bool source = failed || state.showSource;
  if (card.m_renderFailed != failed || card.m_showSource != state.showSource || card.m_failure != failure) {
    card.m_renderFailed = failed;
    card.m_showSource = state.showSource;
    card.m_failure = failure;
    card.rebuild();
  }
  card.ensurePolished();
  // Its layouts forget what they gave before.
  invalidateAll(card.layout());
  const QMargins margins = card.layout()->contentsMargins();
  // The prototype's content: an empty source, or a drawing of no known size.
  const int whole = card.hasHeightForWidth() ? card.heightForWidth(width) : card.sizeHint().height();
  const int frame = whole - (source ? sourceHeight(QString()) : drawingHeight(std::nullopt, 0));
  if (source) {
    // Back to the drawing, which holds no source view: one kept would outlive the style it
    // was made with when the application goes.
    card.m_renderFailed = card.m_showSource = false;
    card.m_failure.reset();
    card.rebuild();
    return frame + sourceHeight(state.code);
  }
  const std::optional<QSizeF> size =
      MermaidDrawings::instance().size(MermaidSVGCache::key(state.code, ColloquayTheme::isDark()));
  return frame + drawingHeight(size, width - margins.left() - margins.right());
}

void MermaidDiagramView::setCode(const QString& code) {
  if (code == m_code)
    return;
  m_code = code;
  m_renderFailed = false;
  m_failure.reset();
  m_showSource = false;
  rebuild();
}

void MermaidDiagramView::toggleSource() {
  m_showSource = !m_showSource;
  rebuild();
}

void MermaidDiagramView::copySource() {
  QGuiApplication::clipboard()->setText(m_code);
  m_copied = true;
  rebuild();
  // Every click has its own timer: two quick clicks clear the mark 1.5 s after the first.
  QTimer::singleShot(copiedMarkDuration, Qt::PreciseTimer, this, [this] {
    m_copied = false;
    rebuild();
  });
}

void MermaidDiagramView::openZoom() {
  if (m_zoomWindow)
    return;
  m_zoomWindow = new MermaidZoomModal(m_code, window());
  m_zoomWindow->setAttribute(Qt::WA_DeleteOnClose);
  m_zoomWindow->open();
}

void MermaidDiagramView::showFailure() {
  m_renderFailed = true;
  rebuild();
}

void MermaidDiagramView::rebuild() {
  const QColor secondary = ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel);
  QPalette headerColours = palette();
  headerColours.setColor(QPalette::WindowText, secondary);
  headerColours.setColor(QPalette::ButtonText, secondary);
  for (QWidget* widget : {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_failureNote),
                          static_cast<QWidget*>(m_zoomButton),
                          static_cast<QWidget*>(m_sourceButton),
                          static_cast<QWidget*>(m_copyButton)})
    widget->setPalette(headerColours);

  // A drawing that took too long says so: its source may well be right.
  m_failureNote->setText(m_failure == MermaidDrawings::Failure::tooSlow
                             ? tr("图表过于复杂，未能及时绘制，已保留源码")
                             : tr("图表语法暂无法渲染，已保留源码（可在编辑纪要中修正）"));
  m_icon->setVisible(!m_renderFailed);
  m_failureSymbol->setVisible(m_renderFailed);
  m_failureNote->setVisible(m_renderFailed);
  m_zoomButton->setVisible(!m_renderFailed && !m_showSource);
  m_sourceButton->setVisible(!m_renderFailed);
  m_sourceButton->setIcon(Icons::icon(m_showSource ? Icons::Symbol::chart : Icons::Symbol::sourceCode,
                                      Icons::secondaryColor));
  m_sourceButton->setToolTip(m_showSource ? tr("查看图表") : tr("查看源码"));
  m_copyButton->setIcon(
      Icons::icon(m_copied ? Icons::Symbol::check : Icons::Symbol::copy, Icons::secondaryColor));
  m_copyButton->setToolTip(m_copied ? tr("已复制") : tr("复制源码"));

  const bool showDrawing = !m_renderFailed && !m_showSource;
  m_picture->setVisible(showDrawing);
  if (showDrawing) {
    delete m_sourceArea;
    wantDrawing();
    return;
  }
  if (!m_sourceArea) {
    m_sourceArea = new QScrollArea(this);
    m_sourceArea->setObjectName(QStringLiteral("diagramSource"));
    m_sourceArea->setFrameShape(QFrame::NoFrame);
    m_sourceArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sourceArea->setWidgetResizable(true);
    m_sourceArea->setWidget(makeDiagramSourceText(QString(), sourceInset, m_sourceArea));
    m_contentLayout->addWidget(m_sourceArea);
  }
  auto* text = static_cast<QLabel*>(m_sourceArea->widget());
  setDiagramSourceText(*text, m_code);
  m_sourceArea->setFixedHeight(sourceHeight(m_code));
}

void MermaidDiagramView::wantDrawing() {
  if (m_renderFailed || m_showSource || m_measuresOnly)
    return;
  const QString key = drawingKey();
  const qreal scale = devicePixelRatioF();
  if (m_picture->shows(key, scale))
    return;
  MermaidDrawings& drawings = MermaidDrawings::instance();
  // A diagram that failed before fails again, at once: it is not tried again.
  if (const std::optional<MermaidDrawings::Failure> failure = drawings.failure(key)) {
    m_failure = failure;
    showFailure();
    return;
  }
  if (const std::optional<MermaidDrawings::Drawing> drawing = drawings.find(key, scale)) {
    m_picture->present(key, m_code, scale, *drawing);
    return;
  }
  // The height it will have, when its size is known.
  m_picture->updateGeometry();
  // A card never shown (a note's text not laid out yet, the measuring card) draws nothing.
  if (isVisible())
    drawings.request(m_code, ColloquayTheme::isDark(), scale, this);
}

void MermaidDiagramView::drawingCame(const QString& key) {
  if (key == drawingKey())
    wantDrawing();
}

void MermaidDiagramView::drawingFailed(const QString& key) {
  if (key == drawingKey() && !m_renderFailed && !m_showSource && !isDrawn()) {
    m_failure = MermaidDrawings::instance().failure(key);
    showFailure();
  }
}

void MermaidDiagramView::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  if (!m_measuresOnly)
    MermaidDrawings::instance().addCard(this);
  wantDrawing();
}

void MermaidDiagramView::paintEvent(QPaintEvent*) {
  // Moved to a screen of another pixel ratio: a picture for it.
  if (m_picture->isVisible() && m_picture->shownKey() == drawingKey() && !isDrawn())
    QTimer::singleShot(0, this, &MermaidDiagramView::wantDrawing);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(outline, cornerRadius, cornerRadius);
  painter.fillPath(path, ColloquayTheme::current(ColloquayTheme::Color::cardBackground));
  painter.setPen(QPen(ColloquayTheme::current(ColloquayTheme::Color::border), 1));
  painter.drawPath(path);
}

} // namespace tov
