#pragma once

// Inside TovAudio only.

#include "TovCore/Support/CancelToken.h"

#include <QString>

#include <cstdint>

struct AVFormatContext;
struct AVInputFormat;
struct AVIOContext;
struct AVPacket;

namespace tov {

// A user's media file opened for reading as FFmpeg's AVFormatContext, stream information
// read. The file is opened here, without waiting: anything but a regular file (a FIFO, a
// device, a folder) is refused before a byte is read, so no writer that never comes, or
// never writes, can hold the caller. FFmpeg reads it through this object; anything else it
// would open may use the "file" protocol only, and a closed list of audio and video
// containers applies: playlist, concat and image-sequence demuxers are refused before the
// header is read, so a crafted file cannot make FFmpeg read other files or the network.
//
// What FFmpeg may read is bounded, so that a damaged or crafted file costs a bounded time
// and memory: the header at most `headerReadLimit` bytes (a cover picture, the index of a
// long video), the packets read for the stream information `readLimitBetweenPackets`
// bytes, and after that as many between two packets (FFmpeg's parsers keep everything they
// read while they look for the next frame), and at most `streamInfoPacketLimit` packets for
// the stream information (which keeps them all, and tries to decode each). A read past a bound, a
// read error or a cancel of the token ends reading; stop() says which.
//
// Throws AudioFileImportError: notAFile, noReadPermission, unreadable. Not thread-safe,
// but for the token, which may be cancelled from any thread.
class MediaInput {
public:
  static constexpr std::int64_t headerReadLimit = 16 << 20;
  static constexpr std::int64_t readLimitBetweenPackets = 8 << 20;
  static constexpr int streamInfoPacketLimit = 2048;

  enum class Stop {
    none,
    // The token was cancelled.
    cancelled,
    // A bound was reached.
    readLimit,
    // The file could not be read further (the system's error).
    readError,
  };

  // `format`: the demuxer to read it with, found when the file was opened before; else
  // FFmpeg finds it from the file's first bytes.
  explicit MediaInput(const QString& path, CancelToken token = {},
                      const AVInputFormat* format = nullptr);
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  [[nodiscard]] AVFormatContext* context() const { return m_context; }

  // av_read_frame() within the bounds; FFmpeg's status.
  [[nodiscard]] int readPacket(AVPacket* packet);
  // Why reading ended before the file's end, if it did; it stays until resume().
  [[nodiscard]] Stop stop() const { return m_stop; }
  // Before a seek: reading may go on after a bound or a read error (not after a cancel).
  void resume();

private:
  void release();
  static int interrupted(void* opaque);
  static int read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

  int m_fd = -1;
  CancelToken m_token;
  AVIOContext* m_io = nullptr;
  AVFormatContext* m_context = nullptr;
  // Bytes FFmpeg may still read before the next packet.
  std::int64_t m_readAllowance = headerReadLimit;
  Stop m_stop = Stop::none;
  // Packets asked for while the stream information is read; -1 at other times.
  int m_streamInfoPackets = -1;
};

} // namespace tov
