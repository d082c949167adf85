#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidDrawings.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/ColloquayMac/Views/WebPageTestSupport.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <vector>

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

} // namespace
} // namespace tov
