#include "ColloquayMac/Shell/BusyIndicator.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace tov {
namespace {

// It turns while shown, which is what tells a wait from a stuck view; hidden, it stops.
TEST(BusyIndicator, turnsOnlyWhileShown) {
  QWidget window;
  auto* spinner = new BusyIndicator(&window);
  EXPECT_FALSE(spinner->isSpinning());
  window.show();
  EXPECT_TRUE(spinner->isSpinning());
  const int first = spinner->leadingSpoke();
  EXPECT_TRUE(test::eventually([&] { return spinner->leadingSpoke() != first; }));
  spinner->hide();
  EXPECT_FALSE(spinner->isSpinning());
}

} // namespace
} // namespace tov
