#pragma once

#include "TovCore/Support/Error.h"

namespace tov {

// Why a meeting's audio could not be joined or exported. Callers word the failure
// themselves; description() is only a fallback text.
enum class PlayerFailure {
  // A file has content but no readable audio, its segments cannot be listed or read, no
  // file has audio at all, or the audio could not be encoded.
  unreadable,
};

[[nodiscard]] QString describe(PlayerFailure failure);

using PlayerError = CaseError<PlayerFailure>;

} // namespace tov
