#pragma once

// Inside TovAudio only.

#include <QString>

struct AVFormatContext;

namespace tov {

// Opens a user's media file for reading as FFmpeg's AVFormatContext, through the "file"
// protocol only and a closed list of audio and video containers: playlist, concat and
// image-sequence demuxers are refused before the header is read, so a crafted file cannot
// make FFmpeg read other files or the network. Returns FFmpeg's status (negative on
// failure, `*context` then stays null); stream information is read too.
[[nodiscard]] int openMediaInput(const QString& path, AVFormatContext** context);

} // namespace tov
