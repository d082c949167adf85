#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidDrawings.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidSupport.h"
#include "ColloquayMac/Notes/MarkdownBlockViews.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "tests/ColloquayMac/Views/PixelMeasures.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/ColloquayMac/Views/WebPageTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include <signal.h>

namespace tov {
namespace {

using namespace std::chrono_literals;

using test::uniqueSource;

bool drawnBefore(const QString& code) {
  return MermaidSVGCache::lookup(MermaidSVGCache::key(code, ColloquayTheme::isDark())).has_value();
}

// Cards that fly by (a thumb dragged down a long note) are gone before their turn: what they
// asked for is never drawn, and the card that stays gets its picture.
TEST(MermaidDrawings, ADiagramWhoseCardsAreGoneIsNeverDrawn) {
  QWidget window;
  window.resize(700, 400);
  window.show();
  std::vector<QString> codes;
  std::vector<QPointer<MermaidDiagramView>> cards;
  for (int card = 0; card < 8; ++card) {
    codes.push_back(uniqueSource("飞过"));
    cards.emplace_back(new MermaidDiagramView(codes.back(), &window));
    cards.back()->show();
  }
  for (size_t card = 1; card < cards.size(); ++card)
    delete cards[card].data();
  ASSERT_TRUE(test::eventually([&] { return cards[0]->isDrawn(); }, test::pageTimeout));
  // The one being drawn when the others went may be drawn; none after it.
  const QString lastKey = MermaidSVGCache::key(codes.back(), ColloquayTheme::isDark());
  EXPECT_TRUE(test::eventually([&] { return !MermaidDrawings::instance().isWanted(lastKey); }));
  int drawnForNoCard = 0;
  for (size_t card = 1; card < codes.size(); ++card)
    drawnForNoCard += drawnBefore(codes[card]);
  EXPECT_LE(drawnForNoCard, 1);
}

// A diagram drawn before shows at once in a new card: its picture is kept, and the card is as
// tall as the drawing from the start.
TEST(MermaidDrawings, ACardOfADiagramDrawnBeforeShowsItsPictureAtOnce) {
  QWidget window;
  window.resize(700, 400);
  const QString code = uniqueSource("再来");
  auto* first = new MermaidDiagramView(code, &window);
  first->resize(660, 300);
  window.show();
  ASSERT_TRUE(test::eventually([&] { return first->isDrawn(); }, test::pageTimeout));
  const int height = first->heightForWidth(660);
  delete first;
  MermaidDiagramView again(code, &window);
  EXPECT_EQ(again.heightForWidth(660), height);
  again.resize(660, height);
  again.show();
  EXPECT_TRUE(again.isDrawn());
  EXPECT_FALSE(MermaidDrawings::instance().isWanted(again.drawingKey()));
}

// A diagram the page takes too long to draw fails (the card shows its source), and the page is
// made anew: the next diagram draws.
TEST(MermaidDrawings, ADrawingThatTakesTooLongFailsAndTheNextDrawsOnANewPage) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  QWidget window;
  window.resize(700, 400);
  window.show();
  // The page up and drawing first.
  auto* warm = new MermaidDiagramView(uniqueSource("先画"), &window);
  warm->show();
  ASSERT_TRUE(test::eventually([&] { return warm->isDrawn(); }, test::pageTimeout));
  drawings.setTimeLimit(1ms);
  auto* slow = new MermaidDiagramView(uniqueSource("太慢"), &window);
  slow->show();
  EXPECT_TRUE(test::eventually([&] { return slow->hasRenderFailed(); }, test::pageTimeout));
  drawings.setTimeLimit(MermaidDrawings::drawingTimeLimit);
  auto* next = new MermaidDiagramView(uniqueSource("下一个"), &window);
  next->show();
  EXPECT_TRUE(test::eventually([&] { return next->isDrawn(); }, test::pageTimeout));
}

// The page up and idle, having drawn one diagram.
void warmUp(QWidget& window) {
  auto* warm = new MermaidDiagramView(uniqueSource("先画"), &window);
  warm->show();
  ASSERT_TRUE(test::eventually([&] { return warm->isDrawn(); }, test::pageTimeout));
}

// Holds a process still (SIGSTOP) until it goes: a page that cannot answer, as one busy with a
// drawing that takes its time.
struct HeldProcess {
  explicit HeldProcess(qint64 pid) : pid(pid) { ::kill(pid_t(pid), SIGSTOP); }
  ~HeldProcess() { ::kill(pid_t(pid), SIGCONT); }
  qint64 pid;
};

bool drawn(const MermaidDiagramView* card) { return card->isDrawn(); }

// With the renderer that draws `slow` held, and once `meanwhile` has run, three quick cards
// shown in `window` are drawn by the page that waited, `slow` still wanted; once the renderer
// goes on, `slow` is drawn too.
void quickCardsDrawnByThePageThatWaited(QWidget& window, qint64 pid, const QWebEnginePage* waiting,
                                        const MermaidDiagramView& slow,
                                        const std::function<void()>& meanwhile = [] {}) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  {
    const HeldProcess held(pid);
    meanwhile();
    std::vector<MermaidDiagramView*> quick;
    for (int card = 0; card < 3; ++card) {
      quick.push_back(new MermaidDiagramView(uniqueSource("快"), &window));
      quick.back()->show();
    }
    EXPECT_TRUE(test::eventually([&] { return std::all_of(quick.begin(), quick.end(), drawn); }, test::pageTimeout));
    EXPECT_EQ(drawings.drawingPage(), waiting) << "drawn by the page that waited";
    EXPECT_TRUE(drawings.isWanted(slow.drawingKey()));
  }
  EXPECT_TRUE(test::eventually([&] { return slow.isDrawn(); }, test::pageTimeout));
}
bool failed(const MermaidDiagramView* card) { return card->hasRenderFailed(); }

QString failureNote(const MermaidDiagramView& card) {
  return card.findChild<QLabel*>(QStringLiteral("renderFailureNote"))->text();
}

// A drawing that takes its time keeps no other card blank: past a moment it is left to its page
// and a new page draws the cards after it; it is drawn all the same once its page answers.
TEST(MermaidDrawings, ASlowDrawingIsLeftToItsPageAndTheCardsAfterItDrawMeanwhile) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  QWidget window;
  window.resize(700, 400);
  window.show();
  warmUp(window);
  const int pagesBefore = drawings.pagesMade();
  ASSERT_NE(drawings.drawingPage(), nullptr);
  const qint64 pid = drawings.drawingPage()->renderProcessPid();
  ASSERT_GT(pid, 0);
  auto* slow = new MermaidDiagramView(uniqueSource("慢"), &window);
  slow->show();
  ASSERT_TRUE(drawings.isWanted(slow->drawingKey()));
  std::vector<MermaidDiagramView*> quick;
  {
    const HeldProcess held(pid);
    for (int card = 0; card < 4; ++card) {
      quick.push_back(new MermaidDiagramView(uniqueSource("快"), &window));
      quick.back()->show();
    }
    EXPECT_TRUE(test::eventually([&] { return std::all_of(quick.begin(), quick.end(), drawn); }, test::pageTimeout));
    EXPECT_FALSE(slow->isDrawn());
    EXPECT_FALSE(slow->hasRenderFailed());
    EXPECT_TRUE(drawings.isWanted(slow->drawingKey()));
    EXPECT_GT(drawings.pagesMade(), pagesBefore);
    ASSERT_NE(drawings.drawingPage(), nullptr);
    EXPECT_NE(drawings.drawingPage()->renderProcessPid(), pid) << "the new page runs in a process of its own";
  }
  EXPECT_TRUE(test::eventually([&] { return slow->isDrawn(); }, test::pageTimeout));
}

// A drawing past its moment with nothing behind it stays with its page, which goes on drawing:
// a busy machine makes every drawing slow, and the page was let go after each, so the next card
// waited for a page to start. A card that comes while such a drawing still runs is handed to
// the page in waiting all the same.
TEST(MermaidDrawings, ADrawingPastItsMomentWithNothingBehindItKeepsItsPage) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  // Every drawing past its moment at once.
  const std::chrono::milliseconds moment = 1ms;
  drawings.setSlowAfter(moment);
  QWidget window;
  window.resize(700, 400);
  window.show();
  warmUp(window);
  QWebEnginePage* page = drawings.drawingPage();
  ASSERT_NE(page, nullptr) << "the page that drew the slow one alone still draws";
  auto* second = new MermaidDiagramView(uniqueSource("又慢"), &window);
  second->show();
  ASSERT_TRUE(test::eventually([&] { return second->isDrawn(); }, test::pageTimeout));
  EXPECT_EQ(drawings.drawingPage(), page);

  ASSERT_TRUE(test::eventually([&] { return drawings.standbyPage() != nullptr; }, test::pageTimeout));
  QWebEnginePage* waiting = drawings.standbyPage();
  const qint64 pid = page->renderProcessPid();
  ASSERT_GT(pid, 0);
  auto* slow = new MermaidDiagramView(uniqueSource("慢"), &window);
  slow->show();
  ASSERT_TRUE(drawings.isWanted(slow->drawingKey()));
  quickCardsDrawnByThePageThatWaited(window, pid, waiting, *slow, [moment] {
    // Its moment past before the others come: a timer of the same thread due after it fires
    // after it.
    bool past = false;
    QTimer::singleShot(moment * 20, Qt::PreciseTimer, [&past] { past = true; });
    ASSERT_TRUE(test::eventually([&] { return past; }, test::pageTimeout));
  });
  drawings.setSlowAfter(MermaidDrawings::slowDrawing);
}

// The page started ahead of need (as the window does once it shows) draws the first card: the
// card waits for no engine or page to start.
TEST(MermaidDrawings, APageStartedAheadDrawsTheFirstCard) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  drawings.startAhead();
  ASSERT_TRUE(test::eventually([&] { return drawings.drawingPage() != nullptr; }, test::pageTimeout));
  QWebEnginePage* ahead = drawings.drawingPage();
  const int made = drawings.pagesMade();
  drawings.startAhead();
  EXPECT_EQ(drawings.pagesMade(), made) << "a page runs: none more is started";
  QWidget window;
  window.resize(700, 400);
  window.show();
  auto* first = new MermaidDiagramView(uniqueSource("第一张"), &window);
  first->show();
  ASSERT_TRUE(test::eventually([&] { return first->isDrawn(); }, test::pageTimeout));
  EXPECT_EQ(drawings.drawingPage(), ahead);
}

// While cards are shown a second page waits started, so that a slow drawing is handed to a
// page that already runs: the quick cards after it draw on that page, with no page to start
// meanwhile. Once no card is left, and nothing waits, the page in waiting goes.
TEST(MermaidDrawings, ASlowDrawingIsHandedToAPageThatWaitedStartedWhileCardsWereShown) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  drawings.setStandbyKept(0ms);
  {
    QWidget window;
    window.resize(700, 400);
    window.show();
    warmUp(window);
    ASSERT_TRUE(test::eventually([&] { return drawings.standbyPage() != nullptr; }, test::pageTimeout));
    QWebEnginePage* waiting = drawings.standbyPage();
    ASSERT_NE(drawings.drawingPage(), nullptr);
    const qint64 pid = drawings.drawingPage()->renderProcessPid();
    ASSERT_GT(pid, 0);
    auto* slow = new MermaidDiagramView(uniqueSource("慢"), &window);
    slow->show();
    quickCardsDrawnByThePageThatWaited(window, pid, waiting, *slow);
    // The next page in waiting, for the next slow one.
    EXPECT_TRUE(test::eventually([&] { return drawings.standbyPage() != nullptr; }, test::pageTimeout));
  }
  EXPECT_TRUE(test::eventually([&] { return drawings.standbyPage() == nullptr; }, test::pageTimeout));
  EXPECT_NE(drawings.drawingPage(), nullptr) << "the page that draws stays";
  drawings.setStandbyKept(MermaidDrawings::standbyKept);
}

// A card drawn, then the end of the program; run by the test below in a process of its own.
TEST(MermaidDrawingsChild, DISABLED_drawsACardAndEnds) {
  QWidget window;
  window.resize(700, 400);
  window.show();
  warmUp(window);
}

// The web engine lets go of its profiles while the application object goes, before that deletes
// its children: the drawing pages and their profile have gone by then, so the engine finds no
// page left behind ("… Expect troubles !").
TEST(MermaidDrawings, TheDrawingPagesGoBeforeTheWebEngineAtTheEnd) {
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  test::startChildTest(child, QStringLiteral("MermaidDrawingsChild.DISABLED_drawsACardAndEnds"));
  ASSERT_TRUE(child.waitForFinished(int(std::chrono::milliseconds(test::pageTimeout).count())));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("WebEnginePage still not deleted"))) << output.toStdString();
}

// A drawing that takes too long fails as such: its card says that the diagram took too long,
// not that its source is wrong; the failure is remembered, so a card of it shown again fails at
// once without asking; and the cards that waited behind it draw on a new page.
TEST(MermaidDrawings, ADrawingThatTakesTooLongIsRememberedAndTheCardsBehindItDraw) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  QWidget window;
  window.resize(700, 400);
  window.show();
  warmUp(window);
  const QString slowCode = uniqueSource("太慢");
  const QString slowKey = MermaidSVGCache::key(slowCode, ColloquayTheme::isDark());
  // Only the slow one meets the short limit: it is back in place the moment that one fails.
  drawings.setTimeLimit(1ms);
  const QMetaObject::Connection restore = QObject::connect(&drawings, &MermaidDrawings::failed, [&](const QString& key) {
    if (key == slowKey)
      drawings.setTimeLimit(MermaidDrawings::drawingTimeLimit);
  });
  auto* slow = new MermaidDiagramView(slowCode, &window);
  slow->show();
  std::vector<MermaidDiagramView*> behind;
  for (int card = 0; card < 3; ++card) {
    behind.push_back(new MermaidDiagramView(uniqueSource("排队"), &window));
    behind.back()->show();
  }
  ASSERT_TRUE(test::eventually([&] { return slow->hasRenderFailed(); }, test::pageTimeout));
  QObject::disconnect(restore);
  drawings.setTimeLimit(MermaidDrawings::drawingTimeLimit);
  EXPECT_EQ(drawings.failure(slowKey), MermaidDrawings::Failure::tooSlow);
  EXPECT_EQ(failureNote(*slow), QStringLiteral("图表过于复杂，未能及时绘制，已保留源码"));
  EXPECT_TRUE(test::eventually([&] { return std::all_of(behind.begin(), behind.end(), drawn); }, test::pageTimeout));
  EXPECT_TRUE(std::none_of(behind.begin(), behind.end(), failed));

  MermaidDiagramView again(slowCode, &window);
  EXPECT_TRUE(again.hasRenderFailed());
  again.show();
  EXPECT_FALSE(drawings.isWanted(slowKey));
  EXPECT_EQ(failureNote(again), QStringLiteral("图表过于复杂，未能及时绘制，已保留源码"));
  // The notes view measures it as the card it makes: with its source.
  EXPECT_EQ(MermaidDiagramView::heightAt({slowCode}, 640), markdown::viewHeight(again, 640));
}

// A diagram that cannot be drawn fails its own card only: the cards waiting behind it draw.
TEST(MermaidDrawings, OneFailureFailsOnlyItsOwnCard) {
  QWidget window;
  window.resize(700, 400);
  window.show();
  warmUp(window);
  auto* broken = new MermaidDiagramView(
      QStringLiteral("graph TD\n  X%1 -->").arg(QUuid::createUuid().toString(QUuid::Id128).left(8)), &window);
  broken->show();
  std::vector<MermaidDiagramView*> behind;
  for (int card = 0; card < 3; ++card) {
    behind.push_back(new MermaidDiagramView(uniqueSource("后面"), &window));
    behind.back()->show();
  }
  ASSERT_TRUE(test::eventually([&] { return broken->hasRenderFailed(); }, test::pageTimeout));
  EXPECT_EQ(failureNote(*broken), QStringLiteral("图表语法暂无法渲染，已保留源码（可在编辑纪要中修正）"));
  EXPECT_EQ(MermaidDrawings::instance().failure(broken->drawingKey()), MermaidDrawings::Failure::unrenderable);
  EXPECT_TRUE(test::eventually(
      [&] { return std::all_of(behind.begin(), behind.end(), [](auto* card) { return drawn(card) || failed(card); }); },
      test::pageTimeout));
  EXPECT_TRUE(std::all_of(behind.begin(), behind.end(), drawn));
  EXPECT_TRUE(std::none_of(behind.begin(), behind.end(), failed));
}

// What the renderer takes it keeps for good: past a number of drawings, or once its process
// holds more than a bound, the page is made anew, and the drawings go on.
TEST(MermaidDrawings, ThePageIsMadeAnewPastItsBounds) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  QWidget window;
  window.resize(700, 400);
  window.show();
  warmUp(window);
  struct Bounds {
    const char* name;
    int drawings;
    qint64 memory;
  };
  const Bounds bounds[] = {{"two drawings a page", 2, MermaidDrawings::pageMemoryBound},
                           {"a byte of memory", MermaidDrawings::drawingsPerPage, 1}};
  for (const Bounds& bound : bounds) {
    SCOPED_TRACE(bound.name);
    drawings.setPageBounds(bound.drawings, bound.memory);
    const int pagesBefore = drawings.pagesMade();
    for (int card = 0; card < 3; ++card) {
      // One at a time, so that each counts.
      auto* next = new MermaidDiagramView(uniqueSource("又一个"), &window);
      next->show();
      EXPECT_TRUE(test::eventually([&] { return next->isDrawn(); }, test::pageTimeout));
    }
    EXPECT_GE(drawings.pagesMade(), pagesBefore + 1);
  }
  drawings.setPageBounds(MermaidDrawings::drawingsPerPage, MermaidDrawings::pageMemoryBound);
}

// The pictures kept for cards that come back stay within their bound: the oldest go first.
TEST(MermaidDrawings, KeptPicturesStayWithinTheirBound) {
  MermaidDrawings& drawings = MermaidDrawings::instance();
  QWidget window;
  window.resize(700, 400);
  window.show();
  warmUp(window);
  std::vector<MermaidDiagramView*> cards;
  for (int card = 0; card < 3; ++card) {
    cards.push_back(new MermaidDiagramView(uniqueSource("留着"), &window));
    cards.back()->show();
    ASSERT_TRUE(test::eventually([&] { return cards.back()->isDrawn(); }, test::pageTimeout));
  }
  const qreal scale = cards.front()->devicePixelRatioF();
  const qsizetype one = drawings.find(cards.back()->drawingKey(), scale)->picture.sizeInBytes();
  // Room for about two of these pictures.
  drawings.setKeptPictureBound(one * 5 / 2);
  auto* last = new MermaidDiagramView(uniqueSource("最后"), &window);
  last->show();
  ASSERT_TRUE(test::eventually([&] { return last->isDrawn(); }, test::pageTimeout));
  EXPECT_LE(drawings.keptBytes(), one * 5 / 2);
  EXPECT_FALSE(drawings.find(cards.front()->drawingKey(), scale).has_value());
  EXPECT_TRUE(drawings.find(last->drawingKey(), scale).has_value());
  drawings.setKeptPictureBound(MermaidDrawings::keptPictureBytes);
}

// Of what a drawing paints apart from its card (1.25:1 and more from it; node fills and their
// shadows lie closer), the pixels that fill a 2 × 2 block in one colour, so that no
// antialiased rim counts: how many there are, how many of them stand at 3:1 from the card,
// and the commonest colour of those that do not.
struct Ink {
  int painted = 0;
  int standing = 0;
  QColor commonestFaint;
};

Ink inkApartFrom(const QImage& picture, const QColor& ground) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  Ink ink;
  std::map<QRgb, int> faint;
  for (int y = 0; y + 1 < image.height(); ++y)
    for (int x = 0; x + 1 < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (image.pixel(x + 1, y) != pixel || image.pixel(x, y + 1) != pixel || image.pixel(x + 1, y + 1) != pixel)
        continue;
      const double contrast = test::contrastRatio(QColor::fromRgb(pixel), ground);
      if (contrast < 1.25)
        continue;
      ++ink.painted;
      if (contrast >= 3)
        ++ink.standing;
      else
        ++faint[pixel];
    }
  const auto most = std::max_element(faint.cbegin(), faint.cend(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most != faint.cend())
    ink.commonestFaint = QColor::fromRgb(most->first);
  return ink;
}

// What a mind map draws on its card, its branches above all, stands at 3:1 from the card in
// either appearance: the branches were black on the dark card (1.4:1) and pale beige on the
// light one (2.0:1). The second map has a branch in each of the section colours, and one at
// every depth.
TEST(MermaidDrawings, AMindMapsBranchesStandApartFromItsCardInBothAppearances) {
  struct Map {
    const char* name;
    QString source;
  };
  const QString unseen = QUuid::createUuid().toString(QUuid::Id128).left(6);
  QString everySection = QStringLiteral("mindmap\n  root((议题 %1))\n").arg(unseen);
  for (int section = 1; section <= MermaidSupport::mindmapSections; ++section)
    everySection += QStringLiteral("    第%1项\n").arg(section);
  everySection += QStringLiteral("      深一层\n        再深\n          更深\n            最深\n");
  const Map maps[] = {
      {"a small map", QStringLiteral("mindmap\n  root((会议 %1))\n    A\n      A1\n    B\n").arg(unseen)},
      {"every section and depth", everySection},
  };
  for (const Map& map : maps) {
    SCOPED_TRACE(map.name);
    const QString& code = map.source;
    test::inBothAppearances([&] {
      QWidget window;
      window.resize(700, 500);
      auto* card = new MermaidDiagramView(code, &window);
      card->resize(660, 300);
      window.show();
      ASSERT_TRUE(test::eventually([&] { return card->isDrawn(); }, test::pageTimeout));
      card->resize(660, card->heightForWidth(660));
      QApplication::processEvents();
      auto* picture = card->findChild<QWidget*>(QStringLiteral("diagramPicture"));
      ASSERT_NE(picture, nullptr);
      const QColor ground(MermaidPalette::forAppearance(ColloquayTheme::isDark()).backgroundHex);
      const Ink ink = inkApartFrom(picture->grab().toImage(), ground);
      ASSERT_GT(ink.painted, 200) << "nothing drawn";
      EXPECT_GE(double(ink.standing) / ink.painted, 0.97)
          << ink.standing << " of " << ink.painted << " pixels at 3:1; the commonest below: "
          << ink.commonestFaint.name().toStdString() << " at "
          << test::contrastRatio(ink.commonestFaint, ground) << ":1 on " << ground.name().toStdString();
    });
  }
}

} // namespace
} // namespace tov
