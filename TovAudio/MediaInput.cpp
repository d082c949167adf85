#include "TovAudio/MediaInput.h"

#include "TovAudio/FfmpegLog.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace tov {

namespace {

// Containers of audio and video a file may use. Everything else, playlists (hls, dash),
// concat lists and image sequences in particular, is refused before its header is read.
constexpr const char* allowedDemuxers =
    "mov,matroska,mp3,flac,ogg,wav,w64,aac,caf,aiff,asf,avi,flv,mpegts,mpeg,amr,ac3,eac3,au,"
    "wv,ape,dts";

} // namespace

int openMediaInput(const QString& path, AVFormatContext** context) {
  limitFfmpegLogToErrors();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", allowedDemuxers, 0);
  // "file:" keeps a colon in the name from being read as another protocol.
  const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
  int status = avformat_open_input(context, url.constData(), nullptr, &options);
  av_dict_free(&options);
  if (status < 0)
    return status;
  status = avformat_find_stream_info(*context, nullptr);
  if (status < 0)
    avformat_close_input(context);
  return status;
}

} // namespace tov
