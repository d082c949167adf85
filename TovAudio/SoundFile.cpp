/*
 * Writes PCM frames to a WAV or CAF file through libsndfile, whose reads, writes and seeks come
 * back to callbacks over a descriptor opened by PrivateFiles. The callbacks leave the errno of a
 * failed transfer in Descriptor::lastError, which the writer clears before an operation and reads
 * after it to build the error it throws. write() interleaves if needed, hands the frames on and
 * rewrites the header once enough have gathered. close() ends the file and reports late failures;
 * nothing may be written after it.
 */
#include "TovAudio/SoundFile.h"

#include "TovAudio/AudioFileError.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/PrivateFiles.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tov {

namespace {

// libsndfile's virtual I/O over our own descriptor, so the file is made private and the
// errno of a failed write is kept for the error we report.
struct Descriptor {
  int fd = -1;
  // The errno of the last failed read or write, 0 when there was none. libsndfile's own result
  // does not carry it.
  int lastError = 0;
};

sf_count_t fileLength(void* user) {
  struct stat info {};
  if (::fstat(static_cast<Descriptor*>(user)->fd, &info) != 0)
    return -1;
  return info.st_size;
}

sf_count_t seekTo(sf_count_t offset, int whence, void* user) {
  return ::lseek(static_cast<Descriptor*>(user)->fd, offset, whence);
}

sf_count_t readFrom(void* data, sf_count_t count, void* user) {
  auto* d = static_cast<Descriptor*>(user);
  sf_count_t done = 0;
  // A single read may return less than was asked: if 4096 bytes are wanted and 1000 come, the next
  // call asks for 3096 at offset 1000.
  while (done < count) {
    const auto n = ::read(d->fd, static_cast<char*>(data) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR)
      continue;
    // A result of 0 is the end of the file, not an error, so lastError stays as it was and the
    // caller sees a short count.
    if (n <= 0) {
      if (n < 0)
        d->lastError = errno;
      break;
    }
    done += n;
  }
  return done;
}

sf_count_t writeTo(const void* data, sf_count_t count, void* user) {
  auto* d = static_cast<Descriptor*>(user);
  sf_count_t done = 0;
  while (done < count) {
    const auto n =
        ::write(d->fd, static_cast<const char*>(data) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so a full disk is assumed; otherwise the short count
      // would have no cause.
      d->lastError = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
  }
  return done;
}

sf_count_t tellOf(void* user) {
  return ::lseek(static_cast<Descriptor*>(user)->fd, 0, SEEK_CUR);
}

SF_VIRTUAL_IO descriptorIo{fileLength, seekTo, readFrom, writeTo, tellOf};

int subtypeOf(const AudioFormat& format) {
  switch (format.sampleType) {
  case SampleType::float32:
    return SF_FORMAT_FLOAT;
  case SampleType::int16:
    return SF_FORMAT_PCM_16;
  case SampleType::int32:
    return SF_FORMAT_PCM_32;
  }
  return 0;
}

} // namespace

struct SoundFileWriter::File {
  Descriptor descriptor;
  SNDFILE* handle = nullptr;

  ~File() {
    // The handle goes first: sf_close may still write through the callbacks, which need the
    // descriptor open. libsndfile does not close a descriptor behind virtual I/O, so that is done
    // here.
    if (handle)
      sf_close(handle);
    if (descriptor.fd >= 0)
      ::close(descriptor.fd);
  }
};

SoundFileWriter::SoundFileWriter(const QString& path, Container container,
                                 const AudioFormat& format)
    : m_path(path), m_format(format), m_file(std::make_unique<File>()) {
  m_file->descriptor.fd = PrivateFiles::createFile(path);
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(format.sampleRateHz));
  info.channels = format.channelCount;
  info.format = (container == Container::wav ? SF_FORMAT_WAV : SF_FORMAT_CAF) | subtypeOf(format);
  // libsndfile keeps the pointer to the descriptor for the life of the handle. File lives on the
  // heap, so the address holds when m_file is moved in close().
  m_file->handle = sf_open_virtual(&descriptorIo, SFM_WRITE, &info, &m_file->descriptor);
  if (!m_file->handle) {
    // Read before the reset, which destroys the descriptor. The new file is then removed, so a
    // failed open leaves none behind.
    const int error = m_file->descriptor.lastError;
    m_file.reset();
    PrivateFiles::removeFile(path);
    throw error != 0 ? AudioFileError::fromErrno(error, path)
                     : AudioFileError(AudioFileError::Kind::systemError, path, EINVAL);
  }
  // 48000 Hz times 0.25 s gives 12000 frames; the floor of 1 keeps the interval positive at very
  // low rates.
  m_headerIntervalFrames =
      std::max<std::int64_t>(1, std::llround(format.sampleRateHz * headerIntervalSeconds));
}

// Defined here, where File is complete. A writer destroyed without close() still ends its file
// through ~File, but a failure then goes unreported.
SoundFileWriter::~SoundFileWriter() = default;

void SoundFileWriter::setComment(const QString& text) {
  Q_ASSERT_X(m_file && m_framesWritten == 0, "SoundFileWriter::setComment",
             "set after the first write");
  m_file->descriptor.lastError = 0;
  if (sf_set_string(m_file->handle, SF_STR_COMMENT, text.toUtf8().constData()) != 0) {
    const int error = m_file->descriptor.lastError;
    throw AudioFileError::fromErrno(error != 0 ? error : EIO, m_path);
  }
}

void SoundFileWriter::write(const PcmBuffer& buffer) {
  Q_ASSERT_X(m_file, "SoundFileWriter::write", "written after close");
  const auto frames = buffer.frameLength();
  if (frames == 0)
    return;
  const void* data = buffer.plane(0).data();
  // A single plane is already laid out as interleaved data and needs no copy.
  if (!buffer.format().isInterleaved() && buffer.planeCount() > 1) {
    const auto sampleBytes = static_cast<std::size_t>(buffer.format().bytesPerSample());
    const auto channels = static_cast<std::size_t>(buffer.planeCount());
    m_scratch.resize(static_cast<std::size_t>(frames) * channels * sampleBytes);
    // Sample f of channel c lands at (f * channels + c) * sampleBytes: in 16-bit stereo, frame 3
    // of channel 1 moves from byte 6 of its plane to byte 14.
    for (std::size_t c = 0; c < channels; ++c) {
      const std::byte* from = buffer.plane(static_cast<int>(c)).data();
      for (std::int64_t f = 0; f < frames; ++f)
        std::memcpy(m_scratch.data() + (static_cast<std::size_t>(f) * channels + c) * sampleBytes,
                    from + static_cast<std::size_t>(f) * sampleBytes, sampleBytes);
    }
    data = m_scratch.data();
  }
  m_file->descriptor.lastError = 0;
  sf_count_t written = 0;
  // The sample type is the file's, so the buffer must hold the same type for the cast to be right.
  switch (m_format.sampleType) {
  case SampleType::float32:
    written = sf_writef_float(m_file->handle, static_cast<const float*>(data), frames);
    break;
  case SampleType::int16:
    written = sf_writef_short(m_file->handle, static_cast<const short*>(data), frames);
    break;
  case SampleType::int32:
    written = sf_writef_int(m_file->handle, static_cast<const int*>(data), frames);
    break;
  }
  // Frames from a partial write count too, so framesWritten() stays true when the call throws.
  if (written > 0)
    m_framesWritten += written;
  if (written != frames) {
    // Copied before updateHeader(), so that the error thrown is the one that cut the samples
    // short.
    const int error = m_file->descriptor.lastError;
    // What did reach the file is told by its header, as far as the disk takes it.
    updateHeader();
    throw AudioFileError::fromErrno(error != 0 ? error : EIO, m_path);
  }
  // With an interval of 12000 frames and buffers of 480, the header is rewritten on every 25th
  // write.
  if (m_framesWritten - m_framesInHeader >= m_headerIntervalFrames)
    updateHeader();
}

void SoundFileWriter::updateHeader() {
  // A header that cannot be written now is tried again at the next interval and at the close,
  // which reports it.
  const int saved = m_file->descriptor.lastError;
  sf_command(m_file->handle, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  m_file->descriptor.lastError = saved;
  // Moved on even if the command failed, so a failing header is not retried on each write.
  m_framesInHeader = m_framesWritten;
}

void SoundFileWriter::close() {
  if (!m_file)
    return;
  // Taken out of the member first, so that m_file is empty even if this throws: a second close()
  // does nothing, and ~File closes the descriptor on either way out.
  const auto file = std::move(m_file);
  file->descriptor.lastError = 0;
  const int status = sf_close(file->handle);
  // Keeps ~File from closing the handle a second time.
  file->handle = nullptr;
  // A write that failed inside a callback counts even when sf_close returns 0.
  if (status != 0 || file->descriptor.lastError != 0) {
    const int error = file->descriptor.lastError;
    throw AudioFileError::fromErrno(error != 0 ? error : EIO, m_path);
  }
}

std::int64_t soundFileFrameCount(const QString& path) {
  SF_INFO info{};
  SNDFILE* handle = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!handle)
    throw AudioFileError(AudioFileError::Kind::corrupt, path);
  sf_close(handle);
  // sf_open filled this in from the header; no samples are read here.
  return info.frames;
}

} // namespace tov
