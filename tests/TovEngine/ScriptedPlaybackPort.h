#pragma once

#include "TovCore/Support/Error.h"
#include "TovEngine/PlaybackAudioSessionPort.h"

namespace tov::test {

// A port whose activation fails while `failing` is set; counts what it was asked.
class ScriptedPort final : public PlaybackAudioSessionPort {
public:
  void activate() override {
    if (failing)
      throw Error(QStringLiteral("音频会话被占用"));
    ++activations;
  }
  void deactivate() override { ++deactivations; }

  bool failing = false;
  int activations = 0;
  int deactivations = 0;
};

} // namespace tov::test
