#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

namespace tov {

// Timing shared by the captures of this module.

// Frames per fragment asked of the sound server: 4096 at 48 kHz, and the same 85 ms at
// other rates, so a slow-rate microphone is not a quarter second behind at stop.
[[nodiscard]] inline std::size_t captureFragmentFrames(double sampleRateHz) {
  return static_cast<std::size_t>(std::max(256.0, std::round(sampleRateHz * 4096.0 / 48000.0)));
}

// The shortest spacing of the capture queue's wake-ups for audio: a server that hands over a
// few frames at a time (a low-latency quantum) would otherwise wake it for every fragment.
// Far below what a level meter or the stop can tell.
inline constexpr std::chrono::milliseconds captureDrainSpacing{20};

// Room of the hand-off between the server's thread and a capture: longer than the worst
// stall of whoever writes the audio away (the store's writer is held up to a few seconds).
inline constexpr std::chrono::seconds captureHandOffRoom{8};

// A stop takes in the audio the server had recorded by then but not yet handed over: it
// asks the server how far it got, then looks every few milliseconds until that much has come
// through, at most this long in all (a stalled server must not hold the stop).
inline constexpr std::chrono::milliseconds captureStopCollectionLimit{1000};
inline constexpr std::chrono::milliseconds captureStopCollectionPause{5};

// Seconds on the monotonic clock (since boot on Linux): the captures' clock of outages and
// level updates.
[[nodiscard]] inline double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace tov
