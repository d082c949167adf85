#pragma once

// Inside TovAudio only.

#include <QString>

namespace tov {

// FFmpeg's own console chatter (encoder statistics, timestamp notes on ordinary files) is
// kept to errors; the module reports what matters in its own log category. An error FFmpeg
// repeats (one for each undecodable frame of a damaged file, hundreds of thousands of them)
// is written the first few times after a file is opened, and after that only as a count
// at every power of ten. Any thread; the first call sets it for the process.
void limitFfmpegLogToErrors();

// A new file is read: FFmpeg's errors are written again the first few times.
void restartFfmpegLogRepeats();

// FFmpeg's text for one of its negative status codes.
QString ffmpegErrorText(int status);

} // namespace tov
