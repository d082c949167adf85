#pragma once

// Helpers of the recording tests: known audio to route, a speech service's chunk length,
// chunk files read back.

#include "TovAudio/PcmBuffer.h"
#include "TovCore/LLM/ProviderModel.h"

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace tov::test {

// `seconds` of a quiet tone at 16 kHz mono float.
inline PcmBuffer tone(double seconds) {
  const auto frames = static_cast<std::int64_t>(std::llround(seconds * 16000));
  PcmBuffer buffer(AudioFormat{16000, 1, SampleType::float32, Interleaving::interleaved}, frames);
  buffer.setFrameLength(frames);
  auto samples = buffer.samples<float>(0);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.1));
  return buffer;
}

// A speech service that takes chunks of `seconds`, in 16 kHz mono 16-bit.
inline ProviderCapabilities chunksOf(double seconds) {
  ProviderCapabilities capabilities;
  capabilities.maxChunkDuration = std::chrono::duration<double>(seconds);
  capabilities.maxUploadBytes = 25'000'000;
  capabilities.preferredFormat = AudioFormatSpec::speech16kMono;
  return capabilities;
}

// What libsndfile reads of a sound file's header (frames, rate, channels); none when it
// cannot be opened.
inline std::optional<SF_INFO> soundFileInfo(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!file)
    return std::nullopt;
  sf_close(file);
  return info;
}

// Frames of a WAV file, read back with libsndfile; -1 when it cannot be opened.
inline std::int64_t wavFrames(const QString& path) {
  const std::optional<SF_INFO> info = soundFileInfo(path);
  return info ? info->frames : -1;
}

// The first channel's samples of a 16-bit WAV file, appended to `samples`; false when it
// cannot be read whole.
inline bool appendWavSamples(const QString& path, std::vector<std::int16_t>& samples) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!file)
    return false;
  std::vector<short> frames(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_short(file, frames.data(), info.frames);
  sf_close(file);
  for (sf_count_t frame = 0; frame < read; ++frame)
    samples.push_back(frames[static_cast<std::size_t>(frame * info.channels)]);
  return read == info.frames;
}

} // namespace tov::test
