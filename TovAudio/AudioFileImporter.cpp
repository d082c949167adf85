/*
 * Probes files and feeds their audio to a recorder, both through AudioFileDecoder. importFile()
 * decodes into the recorder's own input format, which is why the recorder is made from
 * decodingFormat() of an earlier probe. probe() has no suspension point, so it blocks its thread
 * until the file is read; importFile() gives way to the event loop as it goes.
 */
#include "TovAudio/AudioFileImporter.h"

#include "TovAudio/AudioFileDecoder.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/TrackRecorder.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cmath>

namespace tov::AudioFileImporter {

namespace {

using Failure = AudioFileImportFailure;

constexpr int yieldEveryBuffers = 64;

} // namespace

AudioFormat decodingFormat(const AudioFileProbe& probe) {
  return {.sampleRateHz = probe.sampleRate,
          .channelCount = probe.channelCount,
          .sampleType = SampleType::float32,
          .interleaving = Interleaving::deinterleaved};
}

QCoro::Task<AudioFileProbe> probe(QString path, CancelToken token) {
  const AudioFileDecoder file(path, {}, std::move(token));
  AudioFileProbe result;
  result.sampleRate = file.sampleRateHz();
  result.channelCount = file.channelCount();
  result.hasVideo = file.hasVideo();
  const double seconds = file.durationSeconds();
  // Asked after durationSeconds(), which is what finds the damage in a raw stream.
  result.endIsDamaged = file.endIsDamaged();
  // NaN must be caught here, as it would pass the `< 1` test below. Damage with no audio before it
  // counts as unreadable, not as tooShort.
  if (!std::isfinite(seconds) || (result.endIsDamaged && seconds <= 0))
    throw AudioFileImportError(Failure::unreadable);
  if (seconds < 1)
    throw AudioFileImportError(Failure::tooShort);
  result.durationSeconds = seconds;
  result.recordedAt = file.creationDate();
  co_return result;
}

QCoro::Task<TrackSummary> importFile(QString path, TrackRecorder& recorder, CancelToken token) {
  AudioFileDecoder file(path, recorder.inputFormat(), token);
  for (int number = 1;; ++number) {
    // The first yield comes before buffer 64. The token is checked after it, so a cancel made
    // during the yield stops the next decode.
    if (number % yieldEveryBuffers == 0)
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (token.isCancelled())
      throw AudioFileImportError(Failure::decodeFailed);
    const PcmBuffer buffer = file.next();
    if (buffer.frameLength() == 0)
      break;
    // Only the recorder's errors are converted; those from next() already are import errors and
    // keep their case.
    try {
      recorder.append(buffer);
    } catch (const std::exception& error) {
      qCWarning(audioLog) << "import stopped: the recorder refused a buffer:" << error.what();
      throw AudioFileImportError(Failure::decodeFailed);
    }
  }
  try {
    co_return recorder.finishWriting(SegmentMerge::now);
  } catch (const std::exception& error) {
    qCWarning(audioLog) << "import stopped: the recorder could not finish:" << error.what();
    throw AudioFileImportError(Failure::decodeFailed);
  }
}

} // namespace tov::AudioFileImporter
