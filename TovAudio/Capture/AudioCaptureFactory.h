#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <memory>

namespace tov {

class AudioCapture;

// The one place where a capture mode becomes a capture.
namespace AudioCaptureFactory {

// A new, unstarted capture for `mode`: the combined capture for micAndSystem, the
// microphone capture otherwise. Never fails; keeps no reference.
[[nodiscard]] std::shared_ptr<AudioCapture> make(CaptureMode mode);

} // namespace AudioCaptureFactory

} // namespace tov
