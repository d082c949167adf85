/*
 * Splits one input stream into fixed-length chunk files and a parallel full track. Two clocks run
 * side by side: input frames accepted, and chunk-format frames placed on the chunk timeline.
 * append() converts a buffer and hands it to writeChunkFrames(), which opens, fills and closes
 * chunks; announce() moves the timeline on by the frames a closed chunk holds, salvageChunk() by
 * those lost. The full track gets the unconverted buffer afterwards and fails separately from the
 * chunks. finishWriting() drains the converter before it settles the last chunk, then seals the
 * AAC segments.
 */
#include "TovAudio/TrackRecorder.h"

#include "TovAudio/AACFullTrackRecorder.h"
#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/FullTrackRecovery.h"
#include "TovAudio/LeftoverChunk.h"
#include "TovAudio/PCMConversion.h"
#include "TovAudio/PrivateFiles.h"
#include "TovAudio/SoundFile.h"
#include "TovAudio/TrackRecorderError.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tov {

namespace {

// Upper limit of one silence write: a substitute of 10000 frames goes out as 4096, 4096 and 1808.
constexpr std::int64_t silencePieceFrames = 4096;

// Divides first, unlike framesToMs(): a count that lands on half a millisecond can round
// down here. Chunk times have always been stored this way.
std::int64_t roundedMs(std::int64_t frames, double rateHz) {
  return std::llround(static_cast<double>(frames) / rateHz * 1000.0);
}

AudioFormat chunkFormatOf(const TrackRecorderOptions& options) {
  return {.sampleRateHz = options.chunkSampleRateHz,
          .channelCount = options.chunkChannelCount,
          .sampleType = options.bitsPerSample == 16 ? SampleType::int16 : SampleType::int32,
          .interleaving = Interleaving::interleaved};
}

// Makes the folders of `relative` below `root`. The data folder and the first folder below
// it ("meetings") may be links, to another disk say: made when missing, followed when there.
// Every folder further down must be a real one.
void makeFoldersBelowLinkedTop(const QString& root, const QString& relative) {
  const QString top = relative.section(QLatin1Char('/'), 0, 0);
  const QString rest = relative.section(QLatin1Char('/'), 1);
  // "meetings/ab/chunks" splits into "meetings" and "ab/chunks". A path of one part, or one
  // beginning with "/", "." or "..", has no first folder to treat as a possible link and goes to
  // makeDirectories() whole.
  if (rest.isEmpty() || top.isEmpty() || top == QLatin1String(".") || top == QLatin1String("..")) {
    PrivateFiles::makeDirectories(root, relative);
    return;
  }
  PrivateFiles::makeDirectories(root, {});
  const QString topPath = root + QLatin1Char('/') + top;
  // An entry that is already there is left alone. topPath then becomes the root argument below,
  // which keeps it out of the part whose folders must be real.
  if (PrivateFiles::entryAt(topPath) == PrivateFiles::Entry::missing)
    PrivateFiles::makeDirectory(topPath);
  PrivateFiles::makeDirectories(topPath, rest);
}

} // namespace

// The initialisers read m_options and m_chunkFormat, so both must stay declared before the members
// built from them. With the default options a chunk holds 16000 × 30 = 480000 frames; a fractional
// product is cut to whole frames.
TrackRecorder::TrackRecorder(TrackRecorderOptions options,
                             FullTrackErrorHandler onFullTrackError, ChunkHandler onChunk)
    : m_options(std::move(options)),
      m_chunkDirectory(m_options.meetingFolder + QStringLiteral("/chunks")),
      m_fullTrackRelativePath(m_options.meetingFolder + QLatin1Char('/') +
                              toStored(m_options.track) + QStringLiteral(".caf")),
      m_chunkFormat(chunkFormatOf(m_options)),
      m_framesPerChunk(static_cast<std::int64_t>(m_options.chunkSampleRateHz *
                                                 m_options.chunkDuration.count())),
      m_onFullTrackError(std::move(onFullTrackError)), m_onChunk(std::move(onChunk)),
      m_silence(m_chunkFormat, silencePieceFrames) {
  // With zero frames per chunk the loop in writeChunkFrames() would take 0 frames each turn and
  // never end.
  Q_ASSERT_X(m_framesPerChunk >= 1, "TrackRecorder", "a chunk must hold at least one frame");
  m_silence.setFrameLength(silencePieceFrames);
  makeFoldersBelowLinkedTop(m_options.root, m_chunkDirectory);
  m_converter = AudioConverter::make(m_options.inputFormat, m_chunkFormat);
  if (!m_converter)
    throw TrackRecorderError::converterUnavailable();
  if (!m_options.writesFullTrack)
    return;
  const QString destination = m_options.root + QLatin1Char('/') + m_fullTrackRelativePath;
  try {
    switch (m_options.fullTrackEncoding) {
    case FullTrackEncoding::uncompressed:
      m_fullTrack = m_options.fullTrackFileFactory
                        ? m_options.fullTrackFileFactory(destination, m_options.inputFormat,
                                                         FullTrackEncoding::uncompressed)
                        : std::make_unique<SoundFileWriter>(destination,
                                                            SoundFileWriter::Container::caf,
                                                            m_options.inputFormat);
      break;
    case FullTrackEncoding::aac: {
      AACFullTrackRecorder::SegmentFactory segments;
      if (const auto& factory = m_options.fullTrackFileFactory) {
        // The factory is captured by value, so the segment writer can call it without reaching
        // back into this recorder's options. A segment factory takes no encoding, hence the fixed
        // aac here.
        segments = [factory](const QString& path, const AudioFormat& format) {
          return factory(path, format, FullTrackEncoding::aac);
        };
      }
      m_aacFullTrack = std::make_unique<AACFullTrackRecorder>(destination, m_options.inputFormat,
                                                              std::move(segments));
      break;
    }
    }
  } catch (const Error& error) {
    abandonFullTrack(error);
  } catch (const std::exception& error) {
    abandonFullTrack(Error(QString::fromLocal8Bit(error.what())));
  }
}

// Defaulted here, where the converter and the AAC recorder are complete types; the header only
// forward-declares them, and unique_ptr cannot delete an incomplete type.
TrackRecorder::~TrackRecorder() = default;

// Waits for an append() or finish in progress, file writes included. Frames whose chunk write
// failed count too: 72000 frames at 48 kHz give 1500 ms.
std::int64_t TrackRecorder::recordedMs() const {
  std::lock_guard lock(m_mutex);
  return roundedMs(m_inputFramesWritten, m_options.inputFormat.sampleRateHz);
}

// A TrackRecorderError or AudioFileError from the chunk side is held in `failure` until the input
// is counted and the full track written, and only then thrown. The caller must not send the same
// buffer again after such an error: its time is already counted and would be recorded twice.
void TrackRecorder::append(const PcmBuffer& buffer) {
  std::lock_guard lock(m_mutex);
  if (buffer.frameLength() == 0 || m_finished)
    return;
  Q_ASSERT_X(buffer.format() == m_options.inputFormat, "TrackRecorder::append",
             "every buffer must be in the recorder's input format");

  std::exception_ptr failure;
  try {
    // Null when no fresh converter could be made after an earlier failure. The buffer then becomes
    // silence, and the handler below tries again to make one.
    if (!m_converter)
      throw TrackRecorderError::converterUnavailable();
    const PcmBuffer converted = m_converter->convert(buffer);
    // The converted frames owe nothing to a silence substitute.
    m_silenceCarry = 0;
    writeChunkFrames(converted);
  } catch (const TrackRecorderError& error) {
    qCWarning(audioLog) << "a" << toStored(m_options.track) << "buffer could not be converted,"
                        << "its time is kept as silence:" << error.description();
    failure = std::current_exception();
    // The converter's state is unknown after a failure: start a fresh one.
    m_converter = AudioConverter::make(m_options.inputFormat, m_chunkFormat);
    // A file error while writing the silence replaces the conversion error, so the caller gets the
    // disk failure.
    try {
      writeChunkSilence(chunkFramesFor(buffer.frameLength()));
    } catch (const AudioFileError&) {
      failure = std::current_exception();
    }
  } catch (const AudioFileError&) {
    failure = std::current_exception();
  }

  m_inputFramesWritten += buffer.frameLength();
  writeFullTrack(buffer);
  if (failure)
    std::rethrow_exception(failure);
}

// Gives the silence length in chunk frames and carries the fraction to the next substitute. From
// 44100 to 16000 Hz, 1024 input frames are 371.52: 371 are written and 0.52 carried, and the next
// 1024 give 372. Without the carry, a run of failed buffers would fall short by up to a frame
// each.
std::int64_t TrackRecorder::chunkFramesFor(std::int64_t inputFrames) {
  const double exact = static_cast<double>(inputFrames) * m_chunkFormat.sampleRateHz /
                           m_options.inputFormat.sampleRateHz +
                       m_silenceCarry;
  const double whole = std::floor(exact);
  m_silenceCarry = exact - whole;
  return static_cast<std::int64_t>(whole);
}

void TrackRecorder::writeChunkSilence(std::int64_t frames) {
  while (frames > 0) {
    const auto piece = std::min(frames, silencePieceFrames);
    m_silence.setFrameLength(piece);
    // When an AudioFileError stops a piece, writeChunkFrames() has already accounted for that
    // piece through salvageChunk(), so only the pieces behind it are added below. If the second
    // piece of 10000 frames fails, 5904 - 4096 = 1808 are added.
    try {
      writeChunkFrames(m_silence);
    } catch (...) {
      // The rest of the silence is time as well.
      if (frames > piece)
        m_chunkFramesEmitted += frames - piece;
      m_silence.setFrameLength(silencePieceFrames);
      throw;
    }
    frames -= piece;
  }
  m_silence.setFrameLength(silencePieceFrames);
}

// Cuts the frames at chunk boundaries. With 480000-frame chunks and 479000 frames in the open one,
// 1600 frames go in as 1000, which closes and announces it, and 600, which open the next. An empty
// buffer opens no chunk.
void TrackRecorder::writeChunkFrames(const PcmBuffer& frames) {
  const auto n = frames.frameLength();
  std::int64_t offset = 0;
  try {
    while (offset < n) {
      if (!m_currentChunk)
        openChunk();
      const auto count = std::min(n - offset, m_framesPerChunk - m_currentChunkFrames);
      writeChunkRange(frames, offset, count);
      // Both counters move only after the write has returned and before the close. After a failed
      // write, n - offset therefore still includes the failed range; after a failed close, the
      // chunk's frames are in m_currentChunkFrames and are not counted twice.
      m_currentChunkFrames += count;
      offset += count;
      if (m_currentChunkFrames >= m_framesPerChunk)
        closeChunk();
    }
  } catch (const AudioFileError& error) {
    qCWarning(audioLog) << "chunk writing failed:" << error.description();
    salvageChunk(n - offset);
    throw;
  }
}

void TrackRecorder::writeChunkRange(const PcmBuffer& frames, std::int64_t offset,
                                    std::int64_t count) {
  // A range that covers the whole buffer is written without a copy.
  if (offset == 0 && count == frames.frameLength()) {
    m_currentChunk->write(frames);
    return;
  }
  m_currentChunk->write(PCMConversion::copyFrames(frames, offset, count));
}

// The members change only once the file is made and its note set, so a failure here leaves
// m_currentChunk null and salvageChunk() counts the waiting frames as lost. The index is raised in
// announce(), not here: a chunk that is never announced leaves its number to the next one.
void TrackRecorder::openChunk() {
  const QString relative = m_chunkDirectory + QLatin1Char('/') +
                           chunkFileName(m_options.track, m_chunkIndex);
  const QString path = m_options.root + QLatin1Char('/') + relative;
  auto chunk =
      std::make_unique<SoundFileWriter>(path, SoundFileWriter::Container::wav, m_chunkFormat);
  // Where the chunk starts, gaps included: what a start after a kill places it by.
  chunk->setComment(chunkStartNote(m_chunkFramesEmitted));
  m_currentChunk = std::move(chunk);
  m_currentChunkPath = path;
  m_currentChunkFrames = 0;
}

void TrackRecorder::closeChunk() {
  if (!m_currentChunk)
    return;
  // On a failure the chunk stays open for salvageChunk().
  m_currentChunk->close();
  // Released before the announcement, so no writer of this recorder holds the file while the
  // handler runs.
  m_currentChunk.reset();
  announce(m_currentChunkFrames, m_currentChunkPath);
}

// The start is the timeline before this chunk and the end the timeline after it: at 16 kHz, a
// second chunk of 480000 frames after a full first one runs from 30000 to 60000 ms. Without a gap,
// one chunk's end and the next one's start round from the same count and are equal.
void TrackRecorder::announce(std::int64_t framesHeld, const QString& path) {
  const double rate = m_chunkFormat.sampleRateHz;
  ChunkFile chunk;
  chunk.track = m_options.track;
  chunk.index = m_chunkIndex;
  chunk.startMs = roundedMs(m_chunkFramesEmitted, rate);
  m_chunkFramesEmitted += framesHeld;
  chunk.endMs = roundedMs(m_chunkFramesEmitted, rate);
  chunk.path = path;
  chunk.relativePath = m_chunkDirectory + QLatin1Char('/') + chunkFileName(m_options.track, m_chunkIndex);
  // Raised only after the file name above is built from it. Index, timeline and frame count are
  // all up to date before the handler runs, so an exception from it leaves them consistent.
  m_chunkIndex += 1;
  m_currentChunkFrames = 0;
  if (m_onChunk)
    m_onChunk(chunk);
}

// After a failed chunk write: the open chunk is closed and announced with the frames its
// file really holds, and every frame that reached no file stays on the timeline as a gap.
void TrackRecorder::salvageChunk(std::int64_t unwrittenFrames) {
  // The timeline moves on by held plus lost, which is what was attempted. If 10000 frames were in
  // the chunk, 4000 more were waiting and the file turns out to hold 11000, then 11000 are
  // announced and 3000 become the gap.
  std::int64_t lost = unwrittenFrames;
  if (m_currentChunk) {
    auto chunk = std::move(m_currentChunk);
    // A failed write may have put part of its frames into the file.
    const std::int64_t attempted = m_currentChunkFrames + unwrittenFrames;
    const std::int64_t written = chunk->framesWritten();
    try {
      chunk->close();
    } catch (const AudioFileError& error) {
      qCWarning(audioLog) << "closing a failed chunk:" << error.description();
    }
    chunk.reset();
    std::int64_t held = 0;
    // Counted from the closed file, but never above the writer's own count. A file that cannot be
    // read back counts as empty and is removed below.
    try {
      held = std::min(soundFileFrameCount(m_currentChunkPath), written);
    } catch (const AudioFileError&) {
      held = 0;
    }
    lost = attempted - held;
    if (held > 0) {
      announce(held, m_currentChunkPath);
    } else {
      try {
        PrivateFiles::removeFile(m_currentChunkPath);
      } catch (const AudioFileError& error) {
        qCWarning(audioLog) << "removing an empty chunk:" << error.description();
      }
      m_currentChunkFrames = 0;
    }
  }
  // Added after announce(), so that the gap lies behind the frames the file holds, not before
  // them.
  m_chunkFramesEmitted += lost;
  if (lost > 0)
    qCWarning(audioLog) << lost << "chunk frames of the" << toStored(m_options.track)
                        << "track reached no file; the next chunk starts after the gap";
}

// At most one of the two writers exists. With both null, because no full track is wanted or it was
// abandoned, this does nothing, so a second failure cannot reach the error handler.
void TrackRecorder::writeFullTrack(const PcmBuffer& buffer) {
  try {
    if (m_fullTrack)
      m_fullTrack->write(buffer);
    else if (m_aacFullTrack)
      m_aacFullTrack->append(buffer);
  } catch (const Error& error) {
    abandonFullTrack(error);
  } catch (const std::exception& error) {
    abandonFullTrack(Error(QString::fromLocal8Bit(error.what())));
  }
}

void TrackRecorder::abandonFullTrack(const Error& error) {
  qCWarning(audioLog) << "the" << toStored(m_options.track)
                      << "full track is abandoned:" << error.description();
  if (m_fullTrack) {
    try {
      m_fullTrack->close();
    } catch (const Error&) {
      // The file stays as written so far; the first error is the one reported.
    }
    m_fullTrack.reset();
  }
  // Its release tries once more to seal the open segment; the sealed ones stay.
  m_aacFullTrack.reset();
  // Called last, with both writers gone: even if the handler throws, no later buffer reaches the
  // failed track.
  if (m_onFullTrackError)
    m_onFullTrackError(error);
}

TrackSummary TrackRecorder::finish() {
  return finishWriting(SegmentMerge::now);
}

TrackSummary TrackRecorder::finishDeferringMerge() {
  return finishWriting(SegmentMerge::deferred);
}

// Takes no lock, because finishWriting() calls it while holding the non-recursive mutex.
// m_chunkIndex serves as the chunk count since it rises once per announcement.
TrackSummary TrackRecorder::summary() const {
  return {roundedMs(m_inputFramesWritten, m_options.inputFormat.sampleRateHz), m_chunkIndex};
}

TrackSummary TrackRecorder::finishWriting(SegmentMerge merge) {
  std::lock_guard lock(m_mutex);
  if (m_finished)
    return m_summary;
  // Set before any work, so that a call after one that threw returns the stored summary and does
  // not drain or merge again.
  m_finished = true;

  if (m_fullTrack) {
    try {
      m_fullTrack->close();
    } catch (const Error& error) {
      qCWarning(audioLog) << "closing the full track:" << error.description();
    }
    m_fullTrack.reset();
  }

  std::exception_ptr flushError;
  // The tail can fill the open chunk or start a new one, so it is written before the last chunk is
  // judged. If only the drain fails, the open chunk is still settled below.
  try {
    if (m_converter) {
      const PcmBuffer tail = m_converter->drain();
      writeChunkFrames(tail);
    }
  } catch (const Error&) {
    flushError = std::current_exception();
  }

  if (m_currentChunk) {
    // At 16 kHz the limit is 3200 frames: 3200 are kept, 3199 deleted. A deleted chunk is missing
    // from the chunk count, while its time stays in the summary's duration.
    if (static_cast<double>(m_currentChunkFrames) / m_chunkFormat.sampleRateHz >= 0.2) {
      try {
        closeChunk();
      } catch (const AudioFileError&) {
        // closeChunk() leaves the chunk open when it throws, so its readable frames can still be
        // announced; 0, as no further frames were waiting.
        salvageChunk(0);
        if (!flushError)
          flushError = std::current_exception();
      }
    } else {
      auto chunk = std::move(m_currentChunk);
      try {
        chunk->close();
      } catch (const AudioFileError&) {
        // The file goes anyway.
      }
      chunk.reset();
      try {
        PrivateFiles::removeFile(m_currentChunkPath);
      } catch (const AudioFileError& error) {
        qCWarning(audioLog) << "removing a short last chunk:" << error.description();
      }
      m_currentChunkFrames = 0;
    }
  }

  std::exception_ptr fullTrackError;
  if (m_aacFullTrack) {
    try {
      if (!m_aacFullTrack->isFinished()) {
        // Sealed first: if sealing throws, the track is neither marked finished nor merged.
        m_aacFullTrack->sealCurrentSegment();
        m_aacFullTrack->markFinished();
      }
      if (merge == SegmentMerge::now)
        (void)FullTrackRecovery::mergeSegments(m_aacFullTrack->directory(),
                                               m_aacFullTrack->destination());
    } catch (const std::exception& error) {
      qCWarning(audioLog) << "the" << toStored(m_options.track)
                          << "AAC full track could not be completed:" << error.what();
      fullTrackError = std::current_exception();
    }
    m_aacFullTrack.reset();
  }

  // Stored before the rethrows, because later calls return this value even when this one throws.
  m_summary = summary();
  if (flushError)
    std::rethrow_exception(flushError);
  if (fullTrackError)
    std::rethrow_exception(fullTrackError);
  return m_summary;
}

} // namespace tov
