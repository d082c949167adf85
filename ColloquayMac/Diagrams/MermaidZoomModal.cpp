/*
 * Builds the zoom window once and refreshes it through load(), which runs at the end of the
 * constructor and again on each appearance change. The toolbar's buttons send commands to the web
 * view; below them the web view and the source text share one place, with the text hidden until
 * renderFailed() swaps them. That signal has to be connected before the first load(), which can
 * fail before it returns.
 */
#include "ColloquayMac/Diagrams/MermaidZoomModal.h"

#include "ColloquayMac/Diagrams/DiagramSourceText.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidWebView.h"
#include "ColloquayMac/Diagrams/MermaidZoomCommand.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ScreenRoom.h"
#include "ColloquayMac/Shell/SheetButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tov {

MermaidZoomModal::MermaidZoomModal(const QString& code, QWidget* parent)
    : QDialog(parent), m_code(code) {
  setWindowTitle(tr("图表详情"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(900, 620);
  fitToScreen(*this, QSize(1120, 760));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(12, 8, 12, 8);
  auto* title = new QLabel(tr("图表详情"), this);
  title->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  toolbar->addWidget(title);
  toolbar->addStretch();

  m_webView = new MermaidWebView(this);
  // The zoom controls are buttons as the window's others are; only "完成" is filled.
  QHBoxLayout* buttons = SheetButtons::row();
  // The command is made inside the click handler, not once per button: the web view skips an id
  // equal to its last one, so a shared command would act on the first press only.
  const auto zoomButton = [this, buttons](const QString& name, const QString& text,
                                          const QString& help, MermaidZoomCommand::Kind kind) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setToolTip(help);
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would take Return from "完成".
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this,
            [this, kind] { m_webView->applyZoomCommand(MermaidZoomCommand::make(kind)); });
    buttons->addWidget(button);
  };
  zoomButton(QStringLiteral("zoomOutButton"), QStringLiteral("－"), tr("缩小"),
             MermaidZoomCommand::Kind::zoomOut);
  zoomButton(QStringLiteral("resetZoomButton"), tr("还原缩放"), QString(),
             MermaidZoomCommand::Kind::reset);
  zoomButton(QStringLiteral("zoomInButton"), QStringLiteral("＋"), tr("放大"),
             MermaidZoomCommand::Kind::zoomIn);
  auto* done = new QPushButton(tr("完成"), this);
  done->setObjectName(QStringLiteral("doneButton"));
  done->setDefault(true);
  done->setAutoDefault(true);
  makeProminent(done);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(done);
  toolbar->addLayout(buttons);

  // A diagram without a page (its drawing script missing from the build, or a source it cannot
  // take) shows its source on the window's colour, as its card does, rather than the web
  // view's blank white.
  m_source = new QScrollArea(this);
  m_source->setObjectName(QStringLiteral("diagramSource"));
  m_source->setFrameShape(QFrame::NoFrame);
  m_source->setWidgetResizable(true);
  // The viewport paints no background of its own, so the window colour set in load() shows through
  // it.
  m_source->viewport()->setAutoFillBackground(false);
  m_source->setWidget(makeDiagramSourceText(m_code, 16, m_source));
  m_source->hide();
  connect(m_webView, &MermaidWebView::renderFailed, this, [this] {
    m_webView->hide();
    m_source->show();
  });

  layout->addLayout(toolbar);
  // Both widgets have the same stretch, but a hidden one takes no room in the layout, so the
  // visible one gets the whole area under the toolbar.
  layout->addWidget(m_webView, 1);
  layout->addWidget(m_source, 1);
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &MermaidZoomModal::load);
  load();
}

MermaidZoomModal::~MermaidZoomModal() = default;

// The card colour is read anew on each call because a palette holds a plain colour that does not
// follow the appearance. The source is fixed in the constructor and the variant is always
// interactive, so after the first call the web view reloads only when the dark flag has changed.
void MermaidZoomModal::load() {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ColloquayTheme::current(ColloquayTheme::Color::cardBackground));
  setPalette(colours);
  setAutoFillBackground(true);
  m_webView->setInputs(m_code, MermaidPalette::forAppearance(ColloquayTheme::isDark()), true);
}

} // namespace tov
