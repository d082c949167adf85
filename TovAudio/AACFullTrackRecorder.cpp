/*
 * Cuts one continuous stream of buffers into fixed-length segment files, and lets a segment take
 * its final name only after it has been read back. append() opens a file when none is open, fills
 * it up to the segment length and calls sealCurrentSegment(), which clears the file and count and
 * advances the index. A failed seal leaves that state in place, so the next append, an explicit
 * seal or the destructor can try again.
 */
#include "TovAudio/AACFullTrackRecorder.h"

#include "TovAudio/AACFile.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/FullTrackRecovery.h"
#include "TovAudio/PCMConversion.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/PrivateFiles.h"

#include <QFileInfo>

#include <algorithm>

namespace tov {

AACFullTrackRecorder::AACFullTrackRecorder(const QString& destination, const AudioFormat& format,
                                           SegmentFactory factory)
    : m_format(format), m_destination(destination),
      m_directory(FullTrackRecovery::segmentFolder(destination)),
      m_framesPerSegment(static_cast<std::int64_t>(format.sampleRateHz * 30)),
      m_factory(std::move(factory)) {
  const QFileInfo info(destination);
  PrivateFiles::makeDirectories(info.absolutePath(),
                                FullTrackRecovery::segmentRootName() + QLatin1Char('/') +
                                    info.completeBaseName());
  if (!m_factory) {
    const auto perSegment = m_framesPerSegment;
    m_factory = [perSegment](const QString& path, const AudioFormat& f) {
      return makeAACFile(path, f, perSegment);
    };
  }
}

AACFullTrackRecorder::~AACFullTrackRecorder() {
  try {
    sealCurrentSegment();
  } catch (const std::exception& error) {
    qCWarning(audioLog) << "a segment stays partial for the recovery:" << error.what();
  }
}

QString AACFullTrackRecorder::segmentPath(bool partial) const {
  return m_directory + QLatin1Char('/') + QString::asprintf("%08d", m_index) +
         (partial ? QStringLiteral(".partial.caf") : QStringLiteral(".caf"));
}

void AACFullTrackRecorder::append(const PcmBuffer& buffer) {
  if (m_finished)
    return;
  if (m_closedForSealing)
    sealCurrentSegment();
  const auto n = buffer.frameLength();
  std::int64_t offset = 0;
  while (offset < n) {
    if (!m_file)
      m_file = m_factory(segmentPath(true), m_format);
    // A buffer may cross a boundary: with room for 100 frames and a buffer of 250, 100 go into
    // this segment, it is sealed, and the other 150 start the next one.
    const auto count = std::min(n - offset, m_framesPerSegment - m_segmentFrames);
    if (offset == 0 && count == n)
      m_file->write(buffer);
    else
      m_file->write(PCMConversion::copyFrames(buffer, offset, count));
    m_segmentFrames += count;
    offset += count;
    if (m_segmentFrames == m_framesPerSegment)
      sealCurrentSegment();
  }
}

void AACFullTrackRecorder::sealCurrentSegment() {
  if (!m_file)
    return;
  // A retry must not close the file twice, so the flag is set before close() and later attempts go
  // straight to the check and the rename.
  if (!m_closedForSealing) {
    m_closedForSealing = true;
    m_file->close();
  }
  const QString partial = segmentPath(true);
  if (readableFrameCount(partial) != m_segmentFrames)
    throw AudioFileError(AudioFileError::Kind::corrupt, partial);
  // The data is on the disk (close() flushed it) before the name says it is complete, and
  // the new name is on the disk before the next segment begins.
  PrivateFiles::rename(partial, segmentPath(false));
  PrivateFiles::syncPath(m_directory);
  m_file.reset();
  m_closedForSealing = false;
  m_segmentFrames = 0;
  // The index moves only after the rename and the sync, so a retry works on the same path.
  m_index += 1;
}

} // namespace tov
