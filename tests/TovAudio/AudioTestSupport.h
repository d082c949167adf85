#pragma once

#include "TovAudio/PcmBuffer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace tov::test {

// A length on the clock, in seconds.
inline double seconds(std::chrono::steady_clock::duration length) {
  return std::chrono::duration<double>(length).count();
}

inline AudioFormat floatFormat(double rateHz, int channels,
                               Interleaving interleaving = Interleaving::interleaved) {
  return {.sampleRateHz = rateHz,
          .channelCount = channels,
          .sampleType = SampleType::float32,
          .interleaving = interleaving};
}

inline AudioFormat int16Format(double rateHz, int channels,
                               Interleaving interleaving = Interleaving::interleaved) {
  return {.sampleRateHz = rateHz,
          .channelCount = channels,
          .sampleType = SampleType::int16,
          .interleaving = interleaving};
}

// A buffer of `format` whose planes hold `planes` (one list per plane, in the sample type of
// the format); the frame length follows from the first plane.
template <class Sample>
PcmBuffer bufferOf(const AudioFormat& format, std::vector<std::vector<Sample>> planes) {
  const auto samplesPerFrame = format.bytesPerFrame() / static_cast<int>(sizeof(Sample));
  const auto frames = static_cast<std::int64_t>(planes.front().size()) / samplesPerFrame;
  PcmBuffer buffer(format, frames);
  buffer.setFrameLength(frames);
  for (int p = 0; p < buffer.planeCount(); ++p)
    std::memcpy(buffer.plane(p).data(), planes[static_cast<std::size_t>(p)].data(),
                buffer.plane(p).size());
  return buffer;
}

// Plane `plane` of `buffer` as a list, for comparisons.
template <class Sample>
std::vector<Sample> samplesOf(const PcmBuffer& buffer, int plane = 0) {
  const auto span = buffer.samples<Sample>(plane);
  return {span.begin(), span.end()};
}

// `frames` frames of a sine of `hz` at `amplitude` in a float format, continuing the phase
// from `firstFrame` so that consecutive buffers join without a step.
PcmBuffer sineBuffer(const AudioFormat& format, std::int64_t frames, std::int64_t firstFrame = 0,
                     double hz = 440, double amplitude = 0.5);

// The output of a tool run to the end; fails the test when it cannot start or exits with an
// error.
QString toolOutput(const QString& program, const QStringList& arguments);
// ffprobe's duration of a media file in seconds (sox reads no M4A).
double probedSeconds(const QString& path);
// `seconds` of a 440 Hz tone, 16 kHz mono 16-bit, written by sox at `path` (its folders made);
// the extension picks the container.
void writeToneFile(const QString& path, double seconds);
// soxi's answer for one option ("-D" seconds, "-s" samples, "-r" rate, "-c" channels, "-b"
// bits, "-e" encoding).
QString soxInfo(const QString& option, const QString& path);
// The largest absolute sample of `length` seconds from `start` seconds in, by sox.
double soxMaximumAmplitude(const QString& path, double start, double length);
// Runs `work` in a child process and kills it with SIGKILL as soon as `ready` (polled in
// this process) answers true, or after a minute. The child never returns into the tests.
// False when the child ended before it could be killed.
bool killMidWrite(const std::function<void()>& work, const std::function<bool()>& ready);
// An AAC file of `frames` frames of a sine in `format` at `path`.
void writeAacFile(const QString& path, const AudioFormat& format, std::int64_t frames);
// Mode bits of a file or folder, not following a link.
int permissionBits(const QString& path);
// DamagedMedia::unreadableKernelFile(), a file nobody may read (a link to it stands for a
// file without read permission); fails the test when this process can read it after all.
QString unreadableFile();

} // namespace tov::test
