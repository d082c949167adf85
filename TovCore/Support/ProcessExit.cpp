/*
 * Holds one process-wide flag that decides whether the final status goes back to the caller or
 * ends the process on the spot.
 */
#include "TovCore/Support/ProcessExit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tov {

namespace {
std::atomic<bool> s_skipsLibraryTeardown{false};
}

void ProcessExit::skipLibraryTeardown() {
  s_skipsLibraryTeardown.store(true);
}

int ProcessExit::finish(int status) {
  if (!s_skipsLibraryTeardown.load())
    return status;
  // _Exit leaves buffered output unwritten.
  std::fflush(nullptr);
  std::_Exit(status);
}

} // namespace tov
