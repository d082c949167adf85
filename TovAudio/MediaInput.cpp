#include "TovAudio/MediaInput.h"

#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/FfmpegLog.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tov {

namespace {

using Failure = AudioFileImportFailure;

// Containers of audio and video a file may use. Everything else, playlists (hls, dash),
// concat lists and image sequences in particular, is refused before its header is read.
constexpr const char* allowedDemuxers =
    "mov,matroska,mp3,flac,ogg,wav,w64,aac,caf,aiff,asf,avi,flv,mpegts,mpeg,amr,ac3,eac3,au,"
    "wv,ape,dts";

// As FFmpeg's own file protocol reads.
constexpr int ioBufferBytes = 32768;

Failure failureOfOpen(int error) {
  switch (error) {
  case EACCES:
  case EPERM:
    return Failure::noReadPermission;
  // A socket, or a device without its driver.
  case ENXIO:
  case ENODEV:
    return Failure::notAFile;
  default:
    return Failure::unreadable;
  }
}

} // namespace

MediaInput::MediaInput(const QString& path, CancelToken token, const AVInputFormat* format)
    : m_token(std::move(token)) {
  limitFfmpegLogToErrors();
  restartFfmpegLogRepeats();
  const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (m_fd < 0)
    throw AudioFileImportError(failureOfOpen(errno));
  struct stat file {};
  if (::fstat(m_fd, &file) != 0) {
    const int error = errno;
    ::close(m_fd);
    throw AudioFileImportError(failureOfOpen(error));
  }
  if (!S_ISREG(file.st_mode)) {
    ::close(m_fd);
    throw AudioFileImportError(Failure::notAFile);
  }
  const int flags = ::fcntl(m_fd, F_GETFL);
  if (flags >= 0)
    (void)::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferBytes));
  if (buffer)
    m_io = avio_alloc_context(buffer, ioBufferBytes, 0, this, &MediaInput::read, nullptr,
                              &MediaInput::seek);
  if (!m_io)
    av_free(buffer);
  m_context = m_io ? avformat_alloc_context() : nullptr;
  if (!m_context) {
    release();
    throw AudioFileImportError(Failure::unreadable);
  }
  m_context->pb = m_io;
  m_context->interrupt_callback = {&MediaInput::interrupted, this};

  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", allowedDemuxers, 0);
  // The name lets FFmpeg weigh the extension; "file:" keeps a colon in it from naming another
  // protocol for anything opened beside it.
  const QByteArray url = "file:" + name;
  int status = avformat_open_input(&m_context, url.constData(), format, &options);
  av_dict_free(&options);
  if (status >= 0) {
    m_readAllowance = readLimitBetweenPackets;
    m_streamInfoPackets = 0;
    status = avformat_find_stream_info(m_context, nullptr);
    m_streamInfoPackets = -1;
  }
  if (status < 0) {
    const bool cancelled = m_stop == Stop::cancelled;
    qCInfo(audioLog) << "cannot open" << path << "as media:" << ffmpegErrorText(status);
    release();
    throw AudioFileImportError(cancelled ? Failure::decodeFailed : Failure::unreadable);
  }
  m_readAllowance = readLimitBetweenPackets;
}

MediaInput::~MediaInput() {
  release();
}

void MediaInput::release() {
  // A context of custom I/O leaves the I/O to its owner.
  avformat_close_input(&m_context);
  if (m_io) {
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
}

int MediaInput::readPacket(AVPacket* packet) {
  const int status = av_read_frame(m_context, packet);
  if (status >= 0)
    m_readAllowance = readLimitBetweenPackets;
  return status;
}

void MediaInput::resume() {
  if (m_stop == Stop::readLimit || m_stop == Stop::readError)
    m_stop = Stop::none;
  m_readAllowance = readLimitBetweenPackets;
}

int MediaInput::interrupted(void* opaque) {
  auto& input = *static_cast<MediaInput*>(opaque);
  if (input.m_token.isCancelled()) {
    input.m_stop = Stop::cancelled;
    return 1;
  }
  // Asked once for each packet while the stream information is read. Packets that give
  // none (frames that do not decode, or hold nothing) are kept there until it ends.
  if (input.m_streamInfoPackets >= 0 && ++input.m_streamInfoPackets > streamInfoPacketLimit) {
    if (input.m_streamInfoPackets == streamInfoPacketLimit + 1)
      qCInfo(audioLog) << "stopped reading a media file's stream information after"
                       << streamInfoPacketLimit << "packets";
    return 1;
  }
  return 0;
}

int MediaInput::read(void* opaque, std::uint8_t* buffer, int size) {
  auto& input = *static_cast<MediaInput*>(opaque);
  if (input.m_stop != Stop::none)
    return AVERROR_EXIT;
  if (input.m_token.isCancelled()) {
    input.m_stop = Stop::cancelled;
    return AVERROR_EXIT;
  }
  if (input.m_readAllowance <= 0) {
    qCInfo(audioLog) << "stopped reading a media file: what was read holds no audio";
    input.m_stop = Stop::readLimit;
    return AVERROR_EXIT;
  }
  const auto wanted = static_cast<size_t>(std::min<std::int64_t>(size, input.m_readAllowance));
  ssize_t got = 0;
  do
    got = ::read(input.m_fd, buffer, wanted);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int error = errno;
    qCInfo(audioLog) << "stopped reading a media file:" << qt_error_string(error);
    input.m_stop = Stop::readError;
    return AVERROR(error);
  }
  if (got == 0)
    return AVERROR_EOF;
  input.m_readAllowance -= got;
  return static_cast<int>(got);
}

std::int64_t MediaInput::seek(void* opaque, std::int64_t offset, int whence) {
  const auto& input = *static_cast<const MediaInput*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat status {};
    if (::fstat(input.m_fd, &status) != 0)
      return AVERROR(errno);
    return status.st_size;
  }
  const off_t at = ::lseek(input.m_fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

} // namespace tov
