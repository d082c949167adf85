/*
 * Pins cancellation that spreads from a token to its descendants, and callbacks tied to the
 * lifetime of their registration.
 */
#include "TovCore/Support/CancelToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tov;

TEST(CancelToken, ChildrenFollowTheirParentButNotTheOtherWay) {
  CancelToken parent;
  CancelToken child = parent.child();
  CancelToken grandchild = child.child();

  grandchild.cancel();
  EXPECT_TRUE(grandchild.isCancelled());
  EXPECT_FALSE(child.isCancelled());

  parent.cancel();
  EXPECT_TRUE(child.isCancelled());
  EXPECT_THROW(child.throwIfCancelled(), CancelledError);
  // A child made after the cancel starts out cancelled, so late work cannot slip past it.
  EXPECT_TRUE(parent.child().isCancelled());
}

TEST(CancelToken, CallbacksRunOnceAndUnregister) {
  CancelToken token;
  int calls = 0;
  int dropped = 0;
  auto registration = token.onCancel([&] { ++calls; });
  {
    // The registration ends with this block, which unregisters the callback before the cancel.
    auto gone = token.onCancel([&] { ++dropped; });
  }
  token.cancel();
  token.cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(dropped, 0);

  int late = 0;
  // On a token already cancelled, the callback runs inside onCancel itself.
  auto immediate = token.onCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

// Unregistering while another thread runs the callback waits for it to return, so the
// callback never touches a destroyed owner.
TEST(CancelToken, ResetWaitsForARunningCallback) {
  CancelToken token;
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  auto registration = token.onCancel([&] {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  std::thread canceller([&] { token.cancel(); });
  // The reset must meet a callback in progress; the sleep above keeps it running long enough.
  while (!entered)
    std::this_thread::yield();
  registration.reset();
  EXPECT_TRUE(finished);
  canceller.join();
}
