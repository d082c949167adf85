/*
 * Maps a capture mode to a new capture; a value outside the enumerators falls back to the
 * microphone capture.
 */
#include "TovAudio/Capture/AudioCaptureFactory.h"

#include "TovAudio/Capture/MicCapture.h"
#include "TovAudio/Capture/SystemAndMicCapture.h"

namespace tov::AudioCaptureFactory {

std::shared_ptr<AudioCapture> make(CaptureMode mode) {
  switch (mode) {
  case CaptureMode::micAndSystem:
    return SystemAndMicCapture::make();
  case CaptureMode::micOnly:
    return MicCapture::make();
  }
  return MicCapture::make();
}

} // namespace tov::AudioCaptureFactory
