#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidDrawings.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidSupport.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "tests/ColloquayMac/Views/PixelMeasures.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/ColloquayMac/Views/WebPageTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
