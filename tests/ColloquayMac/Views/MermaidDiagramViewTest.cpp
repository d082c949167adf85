#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidDrawings.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidWebView.h"
#include "ColloquayMac/Diagrams/MermaidZoomModal.h"
#include "ColloquayMac/Notes/MarkdownBlockViews.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/ColloquayMac/Views/WebPageTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace tov {
namespace {

using namespace std::chrono_literals;

using test::evaluate;
using test::pageTimeout;
using test::uniqueSource;

QToolButton* button(const MermaidDiagramView& card, const char* name) {
  return card.findChild<QToolButton*>(QString::fromLatin1(name));
}

bool shows(const MermaidDiagramView& card, const char* name) {
  QWidget* widget = card.findChild<QWidget*>(QString::fromLatin1(name));
  return widget && widget->isVisibleTo(&card);
}

// Shows the card and waits for its picture.
bool showDrawing(QWidget& widget, const MermaidDiagramView& card) {
  widget.show();
  return test::eventually([&] { return card.isDrawn(); }, pageTimeout);
}

// A card of `code` in `window`, shown under the current appearance until it is drawn (the
// drawing is in the cache); none when it did not draw in time.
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

// A card is 180 px tall till its drawing's size is known; then the drawing is fitted to the
// card as a page of the card lays it out (never wider than it is, 18 px beside it, 16 px above
// and below), and never below 80. A card's height is known without the card: the notes view
// measures a card it has not made yet as the card then is.
TEST(MermaidDiagramView, StartsAt180ThenFollowsItsDrawingNeverBelow80) {
  // A chain, wide and low: at a narrow width it is drawn small.
  QString code = QStringLiteral("graph LR\n  S%1[开始]").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
  for (int step = 1; step <= 8; ++step)
    code += QStringLiteral(" --> N%1[第 %1 步]").arg(step);
  MermaidDiagramView card(code);
  card.resize(900, 300);
  EXPECT_EQ(card.renderedHeight(), 180);
  // A card never shown (the measuring card, a note not laid out yet) asks for no drawing.
  QApplication::processEvents();
  EXPECT_FALSE(MermaidDrawings::instance().isWanted(card.drawingKey()));
  card.show();
  EXPECT_TRUE(MermaidDrawings::instance().isWanted(card.drawingKey()));
  ASSERT_TRUE(showDrawing(card, card));
  const std::optional<QSizeF> size = MermaidDrawings::instance().size(card.drawingKey());
  ASSERT_TRUE(size);
  ASSERT_GT(size->width(), 600);
  struct Case {
    int width;
    double drawing;  // the drawing's height at the card's width
  };
  auto* picture = card.findChild<QWidget*>(QStringLiteral("diagramPicture"));
  ASSERT_NE(picture, nullptr);
  // 1 px of outline on either side of the drawing's area.
  const auto fittedHeight = [&](int cardWidth) {
    const double drawnWidth = std::min(double(cardWidth - 2 - 36), size->width());
    return std::ceil(drawnWidth * size->height() / size->width() + 32);
  };
  const Case cases[] = {{int(size->width()) + 200, std::ceil(size->height() + 32)},
                        {int(size->width()) / 2, fittedHeight(int(size->width()) / 2)},
                        {200, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_GT(c.drawing, 0);
    card.resize(c.width, card.heightForWidth(c.width));
    QApplication::processEvents();
    EXPECT_EQ(card.renderedHeight(), std::max(80.0, c.drawing));
    EXPECT_EQ(picture->height(), int(card.renderedHeight()));
    EXPECT_EQ(MermaidDiagramView::heightAt(card.state(), c.width), card.height());
  }
  EXPECT_LT(fittedHeight(200), 80) << "the narrow row asks nothing of the floor";
  // Before the drawing, the measure is the card's too: 180 for the drawing.
  const MermaidDiagramView::State fresh{uniqueSource("未画")};
  MermaidDiagramView unseen(fresh.code);
  EXPECT_EQ(MermaidDiagramView::heightAt(fresh, 500), unseen.heightForWidth(500));
}

// A card measured out of sight is as tall as a card of its own diagram, whatever card was
// measured before it at that width: the measure once gave every card the height of the first.
TEST(MermaidDiagramView, ACardMeasuredOutOfSightIsAsTallAsACardOfItsDiagram) {
  QWidget window;
  window.resize(700, 400);
  std::vector<QString> codes;
  std::vector<MermaidDiagramView*> cards;
  // Chains of 1, 3 and 6 steps, top down: three heights.
  for (const int steps : {1, 3, 6}) {
    QString code = QStringLiteral("graph TD\n  S%1[开始]").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    for (int step = 1; step <= steps; ++step)
      code += QStringLiteral(" --> N%1[第 %1 步]").arg(step);
    codes.push_back(code);
    cards.push_back(new MermaidDiagramView(code, &window));
  }
  window.show();
  for (MermaidDiagramView* card : cards)
    ASSERT_TRUE(test::eventually([&] { return card->isDrawn(); }, pageTimeout));
  for (const int width : {600, 420, 600}) {
    SCOPED_TRACE(width);
    QSet<int> heights;
    for (const QString& code : codes) {
      const MermaidDiagramView unseen(code);
      const int height = unseen.heightForWidth(width);
      heights.insert(height);
      EXPECT_EQ(MermaidDiagramView::heightAt({code}, width), height);
    }
    EXPECT_EQ(heights.size(), 3) << "three diagrams of three heights";
  }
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
  EXPECT_FALSE(shows(card, "diagramPicture"));
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("diagramSourceText"))->text(), broken);
  EXPECT_TRUE(shows(card, "renderFailureSymbol"));
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("renderFailureNote"))->text(),
            QStringLiteral("图表语法暂无法渲染，已保留源码（可在编辑纪要中修正）"));

  const QString fixed = uniqueSource("修好了");
  card.setCode(fixed);
  EXPECT_FALSE(card.hasRenderFailed());
  EXPECT_TRUE(shows(card, "diagramPicture"));
  EXPECT_TRUE(shows(card, "zoomButton"));
  ASSERT_TRUE(test::eventually(
      [&] { return MermaidSVGCache::lookup(MermaidSVGCache::key(fixed, false)).has_value(); },
      pageTimeout));
  EXPECT_TRUE(test::eventually([&] { return card.isDrawn(); }, pageTimeout));
  EXPECT_FALSE(card.hasRenderFailed());
}

TEST(MermaidDiagramView, SwitchesBetweenDrawingAndSource) {
  const QString code = uniqueSource("源码");
  MermaidDiagramView card(code);
  ASSERT_TRUE(showDrawing(card, card));
  EXPECT_EQ(button(card, "sourceButton")->toolTip(), QStringLiteral("查看源码"));

  button(card, "sourceButton")->click();
  EXPECT_TRUE(card.isShowingSource());
  EXPECT_FALSE(shows(card, "diagramPicture"));  // the drawing leaves the card
  EXPECT_FALSE(shows(card, "zoomButton"));
  EXPECT_TRUE(test::eventually([&] { return shows(card, "diagramSource"); }));
  EXPECT_EQ(button(card, "sourceButton")->toolTip(), QStringLiteral("查看图表"));

  button(card, "sourceButton")->click();
  EXPECT_FALSE(card.isShowingSource());
  EXPECT_TRUE(shows(card, "diagramPicture"));
  EXPECT_TRUE(card.isDrawn());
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
  auto* picture = card->findChild<QWidget*>(QStringLiteral("diagramPicture"));
  ASSERT_NE(picture, nullptr);
  // A press that ends a drag of more than 6 px is no click; one that moved less is.
  struct Press {
    const char* name;
    QPoint release;
    bool opens;
  };
  const Press presses[] = {{"a drag", QPoint(48, 45), false}, {"a click with a tremble", QPoint(44, 43), true}};
  for (const Press& press : presses) {
    SCOPED_TRACE(press.name);
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(picture, press.release);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, press.release);
    EXPECT_EQ(card->zoomWindow() != nullptr, press.opens);
  }
  ASSERT_NE(card->zoomWindow(), nullptr);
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

TEST(MermaidDiagramView, AnotherAppearanceGivesTheCardANewPictureAndTheOpenZoomWindowANewPage) {
  ColloquayTheme& theme = ColloquayTheme::instance();
  const ColloquayTheme::Appearance before = theme.appearance();
  theme.setAppearance(ColloquayTheme::Appearance::light);
  const QString code = uniqueSource("外观");
  QWidget window;
  auto* card = new MermaidDiagramView(code, &window);
  ASSERT_TRUE(showDrawing(window, *card));
  const QString lightKey = card->drawingKey();
  EXPECT_EQ(lightKey, MermaidSVGCache::key(code, false));
  const QImage lightPicture = card->grab().toImage();
  card->openZoom();
  ASSERT_NE(card->zoomWindow(), nullptr);
  EXPECT_EQ(card->zoomWindow()->webView()->cacheKey(), lightKey);

  theme.setAppearance(ColloquayTheme::Appearance::dark);
  EXPECT_EQ(card->drawingKey(), MermaidSVGCache::key(code, true));
  EXPECT_EQ(card->zoomWindow()->webView()->cacheKey(), MermaidSVGCache::key(code, true));
  // Till its own comes, the card shows the dark page's ground, not the light picture.
  ASSERT_FALSE(card->isDrawn());
  auto* picture = card->findChild<QWidget*>(QStringLiteral("diagramPicture"));
  const QImage waiting = picture->grab().toImage();
  const QRect inside = waiting.rect().adjusted(12, 12, -12, -12);
  QSet<QRgb> colours;
  for (int y = inside.top(); y <= inside.bottom(); y += 2)
    for (int x = inside.left(); x <= inside.right(); x += 2)
      colours.insert(waiting.pixel(x, y));
  EXPECT_EQ(colours, QSet<QRgb>{QColor(MermaidPalette::dark().backgroundHex).rgb()});
  // The card's picture is drawn again, in the new palette.
  EXPECT_TRUE(test::eventually([&] { return card->isDrawn(); }, pageTimeout));
  EXPECT_NE(card->grab().toImage(), lightPicture);
  theme.setAppearance(before);
}

// A source of thousands of lines shows every line, one a line, in a card as tall as the notes
// view measures it, and the part of it selected with the mouse is what the copy keys copy.
TEST(MermaidDiagramView, ALongSourceShowsEveryLineAndCopiesWhatIsSelected) {
  QStringList lines{QStringLiteral("graph TD")};
  const QString unseen = QUuid::createUuid().toString(QUuid::Id128).left(8);
  for (int line = 0; line < 3000; ++line)
    lines.append(QStringLiteral("  N%1_%2[第 %2 步] --> N%1_%3").arg(unseen).arg(line).arg(line + 1));
  lines.append(QStringLiteral("  N%1_end -->").arg(unseen));  // a dangling arrow: it fails
  const QString code = lines.join(QLatin1Char('\n'));
  QWidget window;
  window.resize(700, 400);
  auto* card = new MermaidDiagramView(code, &window);
  card->setGeometry(0, 0, 660, 300);
  window.show();
  ASSERT_TRUE(test::eventually([&] { return card->hasRenderFailed(); }, pageTimeout));
  auto* text = card->findChild<QLabel*>(QStringLiteral("diagramSourceText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), code);
  const int spacing = text->fontMetrics().lineSpacing();
  EXPECT_EQ(text->sizeHint().height(), int(lines.size()) * spacing + 24);
  EXPECT_EQ(MermaidDiagramView::heightAt(card->state(), 660), markdown::viewHeight(*card, 660));
  EXPECT_EQ(MermaidDiagramView::heightAt({code}, 660), markdown::viewHeight(*card, 660));

  // From the start of the second line to the fourth character of the third.
  const double fourth = QFontMetricsF(text->font()).horizontalAdvance(lines[2].left(4));
  const QPoint from(12, 12 + spacing + spacing / 2);
  const QPoint to(12 + int(std::round(fourth)), 12 + 2 * spacing + spacing / 2);
  QTest::mousePress(text, Qt::LeftButton, {}, from);
  QTest::mouseMove(text, to);
  QTest::mouseRelease(text, Qt::LeftButton, {}, to);
  QGuiApplication::clipboard()->clear();
  QTest::keySequence(text, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), lines[1] + QLatin1Char('\n') + lines[2].left(4));
  QTest::keySequence(text, QKeySequence::SelectAll);
  QTest::keySequence(text, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
}

// Run by the test below in a child process with two screens, the second of twice the pixel
// ratio of the first.
TEST(MermaidDiagramOnTwoScreens, DISABLED_aCardMovedToAScreenOfAnotherPixelRatioGetsAPictureForIt) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2);
  ASSERT_EQ(screens[1]->devicePixelRatio(), 2 * screens[0]->devicePixelRatio());
  QWidget window;
  window.setGeometry(QRect(screens[0]->geometry().topLeft() + QPoint(40, 40), QSize(700, 400)));
  auto* card = new MermaidDiagramView(uniqueSource("两块屏"), &window);
  card->setGeometry(10, 10, 660, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(test::eventually([&] { return card->isDrawn(); }, pageTimeout));
  const qreal before = card->devicePixelRatioF();
  window.windowHandle()->setScreen(screens[1]);
  window.move(screens[1]->geometry().topLeft() + QPoint(40, 40));
  ASSERT_TRUE(test::eventually([&] { return card->devicePixelRatioF() == 2 * before; }));
  EXPECT_TRUE(test::eventually([&] { return card->isDrawn(); }, pageTimeout));
  const std::optional<MermaidDrawings::Drawing> sharper = MermaidDrawings::instance().find(card->drawingKey(), 2 * before);
  ASSERT_TRUE(sharper.has_value());
  EXPECT_NEAR(sharper->picture.width(), sharper->size.width() * 2 * before, 2);
}

// A card that moves to a screen of another pixel ratio gets a picture drawn for that ratio.
TEST(MermaidDiagramView, ACardMovedToAScreenOfAnotherPixelRatioGetsAPictureForIt) {
  const QTemporaryDir folder;
  const QString config = QDir(folder.path()).filePath(QStringLiteral("screens.json"));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"screens": [)"
             R"({"name": "plain", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96},)"
             R"({"name": "sharp", "x": 1280, "y": 0, "width": 2560, "height": 1600, "logicalDpi": 192, "logicalBaseDpi": 96})"
             R"(]})");
  file.close();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
  test::expectChildTestPasses(
      QStringLiteral("MermaidDiagramOnTwoScreens.DISABLED_aCardMovedToAScreenOfAnotherPixelRatioGetsAPictureForIt"),
      environment);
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
  const QWidget* picture = card.findChild<QWidget*>(QStringLiteral("diagramPicture"));
  return test::eventually([&] { return picture && coloursOnScreen(*picture) >= 30; }, pageTimeout);
}

// Run by the test below in a child process on the test script's display, where the screen
// shows what the web engine put there.
TEST(MermaidDiagramOnScreen, DISABLED_theDrawingReachesTheScreenHoweverItCame) {
  ColloquayTheme& theme = ColloquayTheme::instance();
  theme.setAppearance(ColloquayTheme::Appearance::light);
  const QString code = uniqueSource("屏幕");
  QWidget window;
  MermaidDiagramView* card = showDrawnCard(window, code);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(drawnOnScreen(*card)) << "first drawing";

  // The other appearance: a new picture of the same height.
  theme.setAppearance(ColloquayTheme::Appearance::dark);
  ASSERT_TRUE(test::eventually(
      [&] { return MermaidSVGCache::lookup(MermaidSVGCache::key(code, true)).has_value(); },
      pageTimeout));
  EXPECT_TRUE(drawnOnScreen(*card)) << "after the change of appearance";

  // A card of a diagram drawn before: the kept picture, at once.
  delete card;
  card = new MermaidDiagramView(code, &window);
  card->resize(660, 300);
  card->show();
  EXPECT_TRUE(drawnOnScreen(*card)) << "from the cache";
  theme.setAppearance(ColloquayTheme::Appearance::light);
}

// A card's drawing shows on screen however it came: first drawn, drawn again for the other
// appearance, or a picture kept from before.
TEST(MermaidDiagramView, TheDrawingReachesTheScreenHoweverItCame) {
  REQUIRE_SERVICE(test::Service::display);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  test::expectChildTestPasses(
      QStringLiteral("MermaidDiagramOnScreen.DISABLED_theDrawingReachesTheScreenHoweverItCame"),
      environment);
}

} // namespace
} // namespace tov
