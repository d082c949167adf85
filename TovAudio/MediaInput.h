#pragma once

// Inside TovAudio only.

#include <QString>

#include <cstdint>

struct AVFormatContext;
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
// Throws AudioFileImportError: notAFile, noReadPermission, unreadable. Not thread-safe.
class MediaInput {
public:
  explicit MediaInput(const QString& path);
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  [[nodiscard]] AVFormatContext* context() const { return m_context; }

  // av_read_frame(); FFmpeg's status.
  [[nodiscard]] int readPacket(AVPacket* packet);

private:
  void release();
  static int read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

  int m_fd = -1;
  AVIOContext* m_io = nullptr;
  AVFormatContext* m_context = nullptr;
};

} // namespace tov
