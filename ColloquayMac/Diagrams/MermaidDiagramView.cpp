#include "ColloquayMac/Diagrams/MermaidDiagramView.h"

#include "ColloquayMac/Diagrams/DiagramSourceText.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidWebView.h"
#include "ColloquayMac/Diagrams/MermaidZoomModal.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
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

namespace tov {

namespace {

using namespace std::chrono_literals;

constexpr auto copiedMarkDuration = 1500ms;
constexpr int cornerRadius = 10;

QToolButton* headerButton(const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize(QSize(14, 14));
  return button;
}

} // namespace

MermaidDiagramView::MermaidDiagramView(const QString& code, QWidget* parent)
    : QFrame(parent), m_code(code) {
  setObjectName(QStringLiteral("mermaidDiagramCard"));
  auto* layout = new QVBoxLayout(this);
  // One point inside the outline, so the drawing never covers it.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 6, 10, 6);
  header->setSpacing(10);
  m_icon = new QLabel(this);
  m_icon->setObjectName(QStringLiteral("diagramIcon"));
  Icons::show(*m_icon, Icons::Symbol::diagram, 14, Icons::secondaryColor);
  m_icon->setAccessibleName(QString());
  m_failureSymbol = new QLabel(this);
  m_failureSymbol->setObjectName(QStringLiteral("renderFailureSymbol"));
  Icons::show(*m_failureSymbol, Icons::Symbol::info, 14, Icons::secondaryColor);
  m_failureNote = new QLabel(tr("图表语法暂无法渲染，已保留源码（可在编辑纪要中修正）"), this);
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
  divider->setObjectName(QStringLiteral("diagramDivider"));
  layout->addWidget(divider);

  m_contentLayout = new QVBoxLayout;
  m_contentLayout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(m_contentLayout);

  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this, [this] {
    // Another palette is another drawing: a new web view under the new cache key.
    if (m_webView)
      rebuild();
    else
      update();
  });
  rebuild();
}

MermaidDiagramView::~MermaidDiagramView() = default;

MermaidWebView* MermaidDiagramView::webView() const { return m_webView; }

MermaidZoomModal* MermaidDiagramView::zoomWindow() const { return m_zoomWindow; }

void MermaidDiagramView::setCode(const QString& code) {
  if (code == m_code)
    return;
  m_code = code;
  m_renderFailed = false;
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

void MermaidDiagramView::applyHeight(double height) {
  m_renderedHeight = std::max(minimumHeight, height);
  if (m_webView)
    m_webView->setFixedHeight(qCeil(m_renderedHeight));
  if (m_placeholder)
    m_placeholder->setFixedHeight(qCeil(m_renderedHeight));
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
  if (!showDrawing) {
    delete m_webView;
    delete m_placeholder;
    m_drawingPending = false;
    if (!m_sourceArea) {
      m_sourceArea = new QScrollArea(this);
      m_sourceArea->setObjectName(QStringLiteral("diagramSource"));
      m_sourceArea->setFrameShape(QFrame::NoFrame);
      m_sourceArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      m_sourceArea->setWidgetResizable(true);
      m_sourceArea->setWidget(makeDiagramSourceText(QString(), 12, m_sourceArea));
      m_contentLayout->addWidget(m_sourceArea);
    }
    auto* text = static_cast<QLabel*>(m_sourceArea->widget());
    text->setText(m_code);
    m_sourceArea->setFixedHeight(text->sizeHint().height() +
                                 m_sourceArea->horizontalScrollBar()->sizeHint().height());
    return;
  }
  delete m_sourceArea;
  // The web view stands for one source in one appearance, as its cache key does.
  if (m_webView && m_webView->property("cq-dark").toBool() == ColloquayTheme::isDark() &&
      m_webView->property("cq-code").toString() == m_code)
    return;
  delete m_webView;
  m_drawingPending = true;
  if (!m_placeholder) {
    m_placeholder = new QWidget(this);
    m_contentLayout->addWidget(m_placeholder);
  }
  m_placeholder->setFixedHeight(qCeil(m_renderedHeight));
  // A card that was never painted (below the visible part of a long note) gets its web
  // view when it first is: a note with many diagrams builds without starting them all.
  if (m_painted)
    createWebView();
}

void MermaidDiagramView::createWebView() {
  if (!m_drawingPending)
    return;
  m_drawingPending = false;
  delete m_placeholder;
  auto* view = new MermaidWebView(this);
  view->setObjectName(QStringLiteral("diagramWebView"));
  view->setProperty("cq-dark", ColloquayTheme::isDark());
  view->setProperty("cq-code", m_code);
  view->setFixedHeight(qCeil(m_renderedHeight));
  connect(view, &MermaidWebView::heightReported, this, &MermaidDiagramView::applyHeight);
  // Queued: a page that cannot be built fails inside setInputs, while this view is set up;
  // by then a newer source may have replaced the view.
  connect(
      view, &MermaidWebView::renderFailed, this,
      [this, failed = QPointer<MermaidWebView>(view)] {
        if (failed && failed == m_webView)
          showFailure();
      },
      Qt::QueuedConnection);
  connect(view, &MermaidWebView::zoomRequested, this, &MermaidDiagramView::openZoom);
  m_webView = view;
  m_contentLayout->addWidget(view);
  view->setInputs(m_code, MermaidPalette::forAppearance(ColloquayTheme::isDark()), false);
}

void MermaidDiagramView::paintEvent(QPaintEvent*) {
  if (!m_painted || m_drawingPending) {
    m_painted = true;
    // Not while painting: the new web view changes the widget tree.
    QTimer::singleShot(0, this, &MermaidDiagramView::createWebView);
  }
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
