/*
 * Sends one small request to a language-model or speech service and turns the outcome into a line
 * of text. testLLM() and testASR() each build an operation and a success wording and hand both to
 * race(), which runs the operation against the limit and words a failure through failureText() or
 * timeoutText(). silentWAV() makes the speech test's audio in memory, so no file is needed. No
 * state is kept between calls, but the clock is held by reference and must outlive the task.
 */
#include "TovEngine/ConnectionTester.h"

#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"

#include <QtEndian>

#include <cmath>
#include <limits>

namespace tov::ConnectionTester {

namespace {

LLMRequest testRequest() {
  return {.messages = {LLMMessage::system(QStringLiteral("你是连通性测试助手")),
                       LLMMessage::user(QStringLiteral("请只回复 OK"))},
          .maxOutputTokens = 16,
          .thinking = ThinkingMode::off};
}

// duration_cast drops the fraction: a limit of 2500 ms is reported as 2 seconds.
QString timeoutText(std::chrono::milliseconds limit) {
  return localized("❌ 等了 %lld 秒仍没有回应：服务可能正忙或在排队，请稍后再试",
                   std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

// The seconds with one decimal and a full stop, whatever the locale.
QString successText(MonotonicClock::duration elapsed, std::int64_t reasoningTokens) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  QString text = localized("✅ 连通正常（用时 %@ 秒）", QString::number(seconds, 'f', 1));
  // Reasoning tokens do not make the test fail, since the service did answer: the line keeps its
  // "✅" and gains a warning that switching thinking off may have had no effect.
  if (reasoningTokens >= 1)
    text += localized("；注意：返回了 %lld 个思考 token，关闭思考可能未生效，请检查「关闭思考的参数写法」",
                      reasoningTokens);
  return text;
}

// Runs `operation` against the limit and words how it ended; `succeeded` words a result.
template <typename Operation, typename Success>
QCoro::Task<QString> race(Operation operation, std::chrono::milliseconds limit,
                          const MonotonicClock& clock, Success succeeded) {
  // The specific handlers stand before the std::exception one, which would otherwise take any type
  // derived from it. An exception of another kind is wrapped as a permanent error, so it gets the
  // wording of a rejected request with its own description inside.
  try {
    // Made apart from the co_await: g++ 12 destroys a closure argument twice when the call
    // that takes it is the awaited expression itself.
    auto raced = raceWithTimeout(std::move(operation), limit, CancelToken(), clock);
    auto result = co_await std::move(raced);
    co_return succeeded(result);
  } catch (const ProviderError& error) {
    co_return failureText(error);
  } catch (const TimeoutError&) {
    co_return timeoutText(limit);
  } catch (const std::exception& error) {
    co_return failureText(ProviderError::permanent(describeError(error)));
  }
}

// WAV stores its numbers with the low byte first. The value is converted before its bytes are
// copied, so the result is the same on a big-endian machine: 16 becomes 10 00 00 00 in hex.
void append32(QByteArray& bytes, std::uint32_t value) {
  const std::uint32_t little = qToLittleEndian(value);
  bytes.append(reinterpret_cast<const char*>(&little), 4);
}

void append16(QByteArray& bytes, std::uint16_t value) {
  const std::uint16_t little = qToLittleEndian(value);
  bytes.append(reinterpret_cast<const char*>(&little), 2);
}

} // namespace

QCoro::Task<QString> testLLM(std::shared_ptr<LLMProvider> provider, std::chrono::milliseconds limit,
                             const MonotonicClock& clock) {
  // Read before race() is called, because a QCoro task starts running at the call, not at the
  // co_await; taken later, the time shown could miss part of the request.
  const MonotonicClock::time_point start = clock.now();
  auto raced = race(
      [provider](CancelToken token) { return provider->complete(testRequest(), {}, token); }, limit,
      clock, [&clock, start](const LLMResponse& response) {
        return successText(clock.now() - start, response.usage.reasoning);
      });
  co_return co_await std::move(raced);
}

QCoro::Task<QString> testASR(std::shared_ptr<ASRProvider> provider, std::chrono::milliseconds limit,
                             const MonotonicClock& clock) {
  const AudioFormatSpec format = provider->capabilities().preferredFormat;
  // The duration must agree with the 1.0 seconds given to silentWAV(). The operation below
  // captures payload and provider by value, so both last as long as the operation does.
  AudioPayload payload{.data = silentWAV(static_cast<int>(format.channelCount),
                                         static_cast<int>(format.bitsPerSample), 1.0, format.sampleRate),
                       .fileName = QStringLiteral("connection-test.wav"),
                       .mimeType = QStringLiteral("audio/wav"),
                       .duration = std::chrono::seconds(1)};
  auto raced = race(
      [provider, payload](CancelToken token) {
        return provider->transcribe(payload, TranscriptionOptions{}, token);
      },
      limit, clock, [](const TranscriptionResult&) { return localized("✅ 连通正常"); });
  co_return co_await std::move(raced);
}

// Authentication and quota errors get a fixed text; the other categories append the service's own
// message, which may be all the user has to go on. There is no default case, so a compiler can
// warn when a new category has no wording.
QString failureText(const ProviderError& error) {
  switch (error.category()) {
  case ProviderErrorCategory::authentication:
    return localized("❌ 验证未通过，请检查 API Key");
  case ProviderErrorCategory::quotaExceeded:
    return localized("❌ 服务暂时无法使用，请稍后再试");
  case ProviderErrorCategory::rateLimited:
    return localized("❌ 请求过于频繁，请稍后再试：%@", error.message());
  case ProviderErrorCategory::transient:
    return localized("❌ 网络或服务暂时不可用：%@", error.message());
  case ProviderErrorCategory::invalidInput:
  case ProviderErrorCategory::permanent:
    return localized("❌ 请求被拒绝，请检查服务地址与模型：%@", error.message());
  }
  return {};
}

QByteArray silentWAV(int channels, int bitsPerSample, double seconds, double sampleRate) {
  constexpr double headerLimit = std::numeric_limits<std::uint32_t>::max();
  constexpr int fieldLimit = std::numeric_limits<std::uint16_t>::max();
  // Worked out in double, so an oversized product can be compared with the 32-bit limit instead of
  // wrapping round. For 1 channel, 16 bits, 16000 Hz and 1 second, byteRate is 2 * 1 * 16000 =
  // 32000, dataSize is 32000 and blockAlign is 2.
  const double byteRate = std::trunc(bitsPerSample / 8) * channels * sampleRate;
  const double dataSize = std::trunc(seconds * byteRate);
  const int blockAlign = channels * bitsPerSample / 8;
  // Must hold before the casts below, as converting an out-of-range double to an unsigned integer
  // is undefined. A NaN rate or length fails its >= 0 test and so is turned away too. The 36 is
  // the part of the header that the RIFF size field counts besides the data.
  const bool fits = channels >= 0 && channels <= fieldLimit && bitsPerSample >= 0 &&
                    bitsPerSample <= fieldLimit && blockAlign <= fieldLimit && sampleRate >= 0 &&
                    sampleRate <= headerLimit && byteRate <= headerLimit && dataSize >= 0 &&
                    dataSize + 36 <= headerLimit;
  if (!fits)
    return {};
  QByteArray wav;
  wav.reserve(44 + static_cast<qsizetype>(dataSize));
  wav.append("RIFF");
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36 plus the data, so 32000 data
  // bytes give 32036 here in a file of 32044.
  append32(wav, static_cast<std::uint32_t>(dataSize) + 36);
  wav.append("WAVE");
  wav.append("fmt ");
  // The format chunk announces 16 bytes of fields, and the tag 1 marks plain PCM. The order and
  // widths of the fields that follow are fixed by the format.
  append32(wav, 16);
  append16(wav, 1);
  append16(wav, static_cast<std::uint16_t>(channels));
  append32(wav, static_cast<std::uint32_t>(sampleRate));
  append32(wav, static_cast<std::uint32_t>(byteRate));
  append16(wav, static_cast<std::uint16_t>(blockAlign));
  append16(wav, static_cast<std::uint16_t>(bitsPerSample));
  wav.append("data");
  append32(wav, static_cast<std::uint32_t>(dataSize));
  wav.append(static_cast<qsizetype>(dataSize), '\0');
  return wav;
}

} // namespace tov::ConnectionTester
