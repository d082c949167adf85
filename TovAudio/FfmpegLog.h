#pragma once

// Inside TovAudio only.

#include <QString>

namespace tov {

// FFmpeg's own console chatter (encoder statistics, timestamp notes on ordinary files) is
// kept to errors; the module reports what matters in its own log category. Any thread;
// the first call sets it for the process.
void limitFfmpegLogToErrors();

// FFmpeg's text for one of its negative status codes.
QString ffmpegErrorText(int status);

} // namespace tov
