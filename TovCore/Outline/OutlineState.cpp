/*
 * Returns copies of one empty state, built on first use.
 */
#include "TovCore/Outline/OutlineState.h"

namespace tov {

OutlineState OutlineState::empty() {
  static const OutlineState shared;
  return shared;
}

} // namespace tov
