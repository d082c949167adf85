#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidWebView.h"
#include "ColloquayMac/Diagrams/MermaidZoomModal.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/ColloquayMac/Views/WebPageTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;

using test::evaluate;
using test::pageTimeout;

QString uniqueSource(const char* label) {
  return QStringLiteral("graph TD\n  %1[\"%2\"] --> B%1")
      .arg(QUuid::createUuid().toString(QUuid::Id128).left(8), QString::fromUtf8(label));
}

QToolButton* button(const MermaidDiagramView& card, const char* name) {
  return card.findChild<QToolButton*>(QString::fromLatin1(name));
}

bool shows(const MermaidDiagramView& card, const char* name) {
  QWidget* widget = card.findChild<QWidget*>(QString::fromLatin1(name));
  return widget && widget->isVisibleTo(&card);
}

// Shows the card and waits for the web view it makes when first painted.
bool showDrawing(QWidget& widget, const MermaidDiagramView& card) {
  widget.show();
  return test::eventually([&] { return card.webView() != nullptr; });
}

// A card of `code` in `window`, shown under the current appearance until its page has drawn
// (the drawing is in the cache); none when it did not draw in time.
MermaidDiagramView* showDrawnCard(QWidget& window, const QString& code) {
  window.resize(700, 400);
  auto* card = new MermaidDiagramView(code, &window);
  card->resize(660, 300);
  window.show();
  const bool dark = ColloquayTheme::instance().appearance() == ColloquayTheme::Appearance::dark;
  const bool drawn = test::eventually(
      [&] { return MermaidSVGCache::lookup(MermaidSVGCache::key(code, dark)).has_value(); },
      pageTimeout);
  return drawn ? card : nullptr;
}

TEST(MermaidDiagramView, StartsAt180AndFollowsReportedHeightsNeverBelow80) {
  MermaidDiagramView card(uniqueSource("高度"));
  EXPECT_EQ(card.renderedHeight(), 180);
  // A card never painted (far down a long note) has started no web page yet.
  EXPECT_EQ(card.webView(), nullptr);
  ASSERT_TRUE(showDrawing(card, card));
  EXPECT_EQ(card.webView()->height(), 180);
  card.webView()->handleBridgeMessage({{"status", "height"}, {"height", 50}});
  EXPECT_EQ(card.renderedHeight(), 80);
  EXPECT_EQ(card.webView()->height(), 80);
  card.webView()->handleBridgeMessage({{"status", "height"}, {"height", 412.5}});
  EXPECT_EQ(card.renderedHeight(), 412.5);
  EXPECT_EQ(card.webView()->height(), 413);
}

TEST(MermaidDiagramView, ASyntaxErrorShowsTheSourceUntilTheSourceChanges) {
  const QString broken = QStringLiteral("graph TD\nA-->");
  MermaidDiagramView card(broken);
  card.show();
  ASSERT_TRUE(test::eventually([&] { return card.hasRenderFailed(); }, pageTimeout));
  EXPECT_TRUE(shows(card, "renderFailureNote"));
  EXPECT_FALSE(shows(card, "diagramIcon"));
  EXPECT_FALSE(shows(card, "zoomButton"));
  EXPECT_FALSE(shows(card, "sourceButton"));
  EXPECT_TRUE(shows(card, "copyButton"));
  EXPECT_EQ(card.webView(), nullptr);
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("diagramSourceText"))->text(), broken);
  EXPECT_TRUE(shows(card, "renderFailureSymbol"));
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("renderFailureNote"))->text(),
            QStringLiteral("图表语法暂无法渲染，已保留源码（可在编辑纪要中修正）"));

  const QString fixed = uniqueSource("修好了");
  card.setCode(fixed);
  EXPECT_FALSE(card.hasRenderFailed());
  ASSERT_NE(card.webView(), nullptr);
  EXPECT_TRUE(shows(card, "zoomButton"));
  ASSERT_TRUE(test::eventually(
      [&] { return MermaidSVGCache::lookup(MermaidSVGCache::key(fixed, false)).has_value(); },
      pageTimeout));
  EXPECT_FALSE(card.hasRenderFailed());
}

TEST(MermaidDiagramView, SwitchesBetweenDrawingAndSource) {
  const QString code = uniqueSource("源码");
  MermaidDiagramView card(code);
  ASSERT_TRUE(showDrawing(card, card));
  EXPECT_EQ(button(card, "sourceButton")->toolTip(), QStringLiteral("查看源码"));

  button(card, "sourceButton")->click();
  EXPECT_TRUE(card.isShowingSource());
  EXPECT_EQ(card.webView(), nullptr);  // the web view leaves the card
  EXPECT_FALSE(shows(card, "zoomButton"));
  EXPECT_TRUE(test::eventually([&] { return shows(card, "diagramSource"); }));
  EXPECT_EQ(button(card, "sourceButton")->toolTip(), QStringLiteral("查看图表"));

  button(card, "sourceButton")->click();
  EXPECT_FALSE(card.isShowingSource());
  EXPECT_NE(card.webView(), nullptr);
  EXPECT_FALSE(shows(card, "diagramSource"));
  EXPECT_TRUE(test::eventually([&] { return shows(card, "zoomButton"); }));
  EXPECT_EQ(button(card, "sourceButton")->toolTip(), QStringLiteral("查看源码"));
}

TEST(MermaidDiagramView, CopiesTheSourceAndShowsTheMarkForASecondAndAHalf) {
  const QString code = uniqueSource("复制");
  MermaidDiagramView card(code);
  QGuiApplication::clipboard()->setText(QStringLiteral("之前的内容"));
  QElapsedTimer clock;
  clock.start();
  button(card, "copyButton")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
  EXPECT_TRUE(card.isCopied());
  EXPECT_EQ(button(card, "copyButton")->toolTip(), QStringLiteral("已复制"));
  ASSERT_TRUE(test::eventually([&] { return !card.isCopied(); }, 5s));
  EXPECT_GE(clock.elapsed(), 1500);
  EXPECT_EQ(button(card, "copyButton")->toolTip(), QStringLiteral("复制源码"));
}

TEST(MermaidDiagramView, AClickOnThePictureOpensTheZoomWindowWhoseButtonsZoomOncePerPress) {
  const QString code = QStringLiteral("graph LR\n  Z[放大] --> W[窗口]\n  W --> Z2[完成]");
  QWidget window;
  MermaidDiagramView* card = showDrawnCard(window, code);
  ASSERT_NE(card, nullptr);
  // A plain click on the drawing, as the page sees it.
  evaluate(card->webView()->page(),
           QStringLiteral("var w = document.getElementById('cq-wrap');"
                          "w.dispatchEvent(new MouseEvent('mousedown', {clientX: 40, clientY: 40}));"
                          "w.dispatchEvent(new MouseEvent('click', {clientX: 42, clientY: 41})); true"));
  ASSERT_TRUE(test::eventually([&] { return card->zoomWindow() != nullptr; }, pageTimeout));
  MermaidZoomModal* zoom = card->zoomWindow();
  EXPECT_TRUE(zoom->isVisible());
  EXPECT_EQ(zoom->windowTitle(), QStringLiteral("图表详情"));
  EXPECT_FALSE(zoom->webView()->forwardsAllScroll());
  const auto scale = [&] {
    static const QRegularExpression pattern(QStringLiteral("scale\\(([0-9.]+)\\)"));
    return pattern
        .match(evaluate(zoom->webView()->page(),
                        QStringLiteral("(document.getElementById('cq-stage') || {style: {}}).style.transform"))
                   .toString())
        .captured(1)
        .toDouble();
  };
  // The zoom window shows the card's drawing from the cache, fitted once laid out.
  ASSERT_TRUE(test::eventually([&] { return scale() > 0; }, pageTimeout));
  EXPECT_EQ(zoom->webView()->loadedPageKind(), MermaidWebView::PageKind::cached);
  const double fitted = scale();
  zoom->findChild<QAbstractButton*>(QStringLiteral("zoomInButton"))->click();
  zoom->findChild<QAbstractButton*>(QStringLiteral("zoomInButton"))->click();
  EXPECT_NEAR(scale(), fitted * 1.25 * 1.25, 1e-4);
  zoom->findChild<QAbstractButton*>(QStringLiteral("zoomOutButton"))->click();
  EXPECT_NEAR(scale(), fitted * 1.25, 1e-4);
  zoom->findChild<QAbstractButton*>(QStringLiteral("resetZoomButton"))->click();
  EXPECT_NEAR(scale(), fitted, 1e-4);

  test::saveShot(*zoom, QStringLiteral("diagram-zoom"), 3s);
  // "完成" is the default button: Return closes the window.
  EXPECT_TRUE(zoom->findChild<QPushButton*>(QStringLiteral("doneButton"))->isDefault());
  QTest::keyClick(zoom, Qt::Key_Return);
  ASSERT_TRUE(test::eventually([&] { return card->zoomWindow() == nullptr; }, 5s));
}

// The zoom window is drawn like the rest, in both appearances: its zoom controls are buttons
// filled and framed as every plain button (they were bare symbols beside a filled "完成"), and
// a diagram without a page shows its source on the window's colour, not the web view's blank
// white body.
TEST(MermaidDiagramView, TheZoomWindowIsDrawnLikeTheRest) {
  QWidget window;
  window.show();
  MermaidZoomModal zoom(QString(), &window);
  zoom.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&zoom));
  for (const char* name : {"zoomOutButton", "resetZoomButton", "zoomInButton"}) {
    SCOPED_TRACE(name);
    auto* button = zoom.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isFlat());
    test::expectButtonFollowsAppearance(*button);
  }
  ASSERT_NE(zoom.sourceView(), nullptr);
  // An empty source draws nothing: the page says so.
  ASSERT_TRUE(test::eventually([&] { return zoom.sourceView()->isVisible(); }, pageTimeout));
  EXPECT_FALSE(zoom.webView()->isVisible());
  test::inBothAppearances([&] {
    const QImage drawn = zoom.grab().toImage();
    const QPoint body = zoom.sourceView()->mapTo(&zoom, zoom.sourceView()->rect().center());
    EXPECT_EQ(drawn.pixelColor(body).name(), ColloquayTheme::current(ColloquayTheme::Color::cardBackground).name());
  });
}

TEST(MermaidDiagramView, AnotherAppearanceGivesTheCardAndTheOpenZoomWindowANewPage) {
  ColloquayTheme& theme = ColloquayTheme::instance();
  const ColloquayTheme::Appearance before = theme.appearance();
  theme.setAppearance(ColloquayTheme::Appearance::light);
  const QString code = uniqueSource("外观");
  QWidget window;
  auto* card = new MermaidDiagramView(code, &window);
  ASSERT_TRUE(showDrawing(window, *card));
  const QString lightKey = card->webView()->cacheKey();
  EXPECT_EQ(lightKey, MermaidSVGCache::key(code, false));
  card->openZoom();
  ASSERT_NE(card->zoomWindow(), nullptr);
  EXPECT_EQ(card->zoomWindow()->webView()->cacheKey(), lightKey);

  theme.setAppearance(ColloquayTheme::Appearance::dark);
  EXPECT_EQ(card->webView()->cacheKey(), MermaidSVGCache::key(code, true));
  EXPECT_EQ(card->zoomWindow()->webView()->cacheKey(), MermaidSVGCache::key(code, true));
  // The card's new page draws the diagram again, in the new palette. The zoom window's page
  // may be the one that fills the cache first, so the card's own page is waited for.
  EXPECT_TRUE(test::eventually(
      [&] { return MermaidSVGCache::lookup(MermaidSVGCache::key(code, true)).has_value(); },
      pageTimeout));
  EXPECT_TRUE(test::eventually(
      [&] {
        return evaluate(card->webView()->page(),
                        QStringLiteral("document.querySelector('#cq-wrap svg') !== null"))
            .toBool();
      },
      pageTimeout));
  theme.setAppearance(before);
}

// How many colours the screen shows where `widget` lies (every other pixel): a card's empty
// body shows a handful, a drawing dozens.
int coloursOnScreen(const QWidget& widget) {
  const QPoint at = widget.mapToGlobal(QPoint(0, 0));
  const QImage shown = QGuiApplication::primaryScreen()
                           ->grabWindow(0, at.x(), at.y(), widget.width(), widget.height())
                           .toImage();
  QSet<QRgb> seen;
  for (int y = 0; y < shown.height(); y += 2)
    for (int x = 0; x < shown.width(); x += 2)
      seen.insert(shown.pixel(x, y));
  return static_cast<int>(seen.size());
}

bool drawnOnScreen(const MermaidDiagramView& card) {
  return test::eventually(
      [&] { return card.webView() && coloursOnScreen(*card.webView()) >= 30; }, pageTimeout);
}

// Run by the test below in a child process on the test script's display, where the screen
// shows what the web engine put there.
TEST(MermaidDiagramOnScreen, DISABLED_theDrawingReachesTheScreenAfterEveryNewPage) {
  ColloquayTheme& theme = ColloquayTheme::instance();
  theme.setAppearance(ColloquayTheme::Appearance::light);
  const QString code = uniqueSource("屏幕");
  QWidget window;
  MermaidDiagramView* card = showDrawnCard(window, code);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(drawnOnScreen(*card)) << "first drawing";

  // The other appearance: a new page of the same height.
  theme.setAppearance(ColloquayTheme::Appearance::dark);
  ASSERT_TRUE(test::eventually(
      [&] { return MermaidSVGCache::lookup(MermaidSVGCache::key(code, true)).has_value(); },
      pageTimeout));
  EXPECT_TRUE(drawnOnScreen(*card)) << "after the change of appearance";

  // A card of a diagram drawn before: its page comes from the cache at its final height.
  delete card;
  card = new MermaidDiagramView(code, &window);
  card->resize(660, 300);
  card->show();
  EXPECT_TRUE(drawnOnScreen(*card)) << "from the cache";
  theme.setAppearance(ColloquayTheme::Appearance::light);
}

// A card's drawing shows on screen however its page came: first drawn, redrawn for the other
// appearance, or taken from the cache.
TEST(MermaidDiagramView, TheDrawingReachesTheScreenAfterEveryNewPage) {
  REQUIRE_SERVICE(test::Service::display);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  test::expectChildTestPasses(
      QStringLiteral("MermaidDiagramOnScreen.DISABLED_theDrawingReachesTheScreenAfterEveryNewPage"),
      environment);
}

} // namespace
} // namespace tov
