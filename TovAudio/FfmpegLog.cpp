/*
 * Puts a callback between FFmpeg and its default log output that counts each error by its format
 * string under one lock. Early repeats pass through unchanged, later ones are dropped or rewritten
 * with their count, and clearing the counts starts this over.
 */
#include "TovAudio/FfmpegLog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace tov {

namespace {

// How often the same message is written in full after a file is opened.
constexpr std::int64_t writtenInFull = 3;

// The map compares pointers, not text, so equal strings at different addresses count apart.
struct Repeats {
  std::mutex mutex;
  // By format string: a message that differs only in its numbers is the same message.
  std::unordered_map<const char*, std::int64_t> counts;
};

Repeats& repeats() {
  static Repeats instance;
  return instance;
}

// 1000 shrinks to 1 and passes; 20 stops at 2, and 0 stays 0, so both fail.
bool isPowerOfTen(std::int64_t value) {
  while (value >= 10 && value % 10 == 0)
    value /= 10;
  return value == 1;
}

// The default callback takes a va_list, which collapseRepeats() has only for the original
// arguments; this wrapper makes one for the rewritten line.
void writeLine(void* context, int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  av_log_default_callback(context, level, format, arguments);
  va_end(arguments);
}

void collapseRepeats(void* context, int level, const char* format, va_list arguments) {
  if (level > av_log_get_level() || !format)
    return;
  std::int64_t count = 0;
  {
    Repeats& all = repeats();
    const std::scoped_lock lock(all.mutex);
    count = ++all.counts[format];
  }
  // An error repeated 250 times is written at counts 1, 2, 3, 10 and 100.
  if (count <= writtenInFull) {
    av_log_default_callback(context, level, format, arguments);
    return;
  }
  if (!isPowerOfTen(count))
    return;
  char line[1024] = {};
  int printPrefix = 0;  // the context's name is written again below
  av_log_format_line2(nullptr, level, format, arguments, line, sizeof line, &printPrefix);
  std::size_t length = std::char_traits<char>::length(line);
  // Without its line ending, the message and the count share one line.
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
    line[--length] = '\0';
  writeLine(context, level, "%s (%lld times since the file was opened)\n", line,
            static_cast<long long>(count));
}

} // namespace

void limitFfmpegLogToErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(collapseRepeats);
  });
}

void restartFfmpegLogRepeats() {
  Repeats& all = repeats();
  const std::scoped_lock lock(all.mutex);
  all.counts.clear();
}

QString ffmpegErrorText(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return QString::fromUtf8(text);
}

} // namespace tov
